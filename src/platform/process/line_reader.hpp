// Reading a child's output pipe asynchronously, one text line at a time
// (see LineSplitter for how bytes become lines).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/error/error.hpp"
#include "platform/process/child.hpp"
#include "platform/process/line_splitter.hpp"
#include "platform/runtime/runtime.hpp"

namespace platform::process {

class LineReader {
 public:
  explicit LineReader(OutputPipe pipe, std::size_t max_line = kDefaultMaxLine);

  // The next line; nothing at the end of the stream; an error when reading
  // fails. One call at a time.
  runtime::Task<Result<std::optional<Line>>> next() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// Reads a pipe to its end, keeping at most `limit` bytes (the rest is read
// and dropped; `truncated` tells).
struct PipeText {
  std::string bytes;
  bool truncated = false;
};
runtime::Task<Result<PipeText>> read_to_end(OutputPipe pipe, std::size_t limit);

}  // namespace platform::process
