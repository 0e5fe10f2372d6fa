// Random-access byte sources under a ZIP archive: a file read with pread(2)
// (safe from many threads at once) or bytes owned in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/error/error.hpp"

namespace platform::zip {

class Source {
 public:
  virtual ~Source() = default;
  virtual std::uint64_t size() const = 0;
  // Exactly out.size() bytes at `offset`, or an error (short data is an error).
  virtual Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
  // The bytes in memory when the source is memory, else an empty span.
  virtual std::span<const std::uint8_t> memory() const { return {}; }
};

Result<std::shared_ptr<const Source>> open_file_source(const std::filesystem::path& path);
std::shared_ptr<const Source> memory_source(std::vector<std::uint8_t> bytes);
std::shared_ptr<const Source> memory_source(std::string bytes);

}  // namespace platform::zip
