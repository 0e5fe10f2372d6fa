// One output stream shared by several threads, written a whole line at a time.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace tarnavel::tools {

class LineOutput {
 public:
  explicit LineOutput(std::FILE* out) : out_(out) {}
  // Writes one line and flushes; lines never interleave.
  void line(const std::string& text);

 private:
  std::mutex mutex_;
  std::FILE* out_;
};

}  // namespace tarnavel::tools
