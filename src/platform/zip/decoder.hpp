// Decompression of one entry's data: the input side reads the compressed
// bytes from the archive in chunks, a Decoder turns them into content.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/error/error.hpp"

namespace platform::zip {

class Source;
struct Entry;

// The compressed bytes of one entry, handed out in chunks of up to 64 KiB
// (straight from memory when the archive is in memory).
class CompressedInput {
 public:
  CompressedInput(std::shared_ptr<const Source> source, std::uint64_t offset, std::uint64_t size);
  // The next chunk; an empty span at the end of the entry's data.
  Result<std::span<const std::uint8_t>> next();
  // The next `n` bytes (fewer only at the end), for small headers read
  // before the first next().
  Result<std::vector<std::uint8_t>> take(std::size_t n);

 private:
  std::shared_ptr<const Source> source_;
  std::uint64_t offset_;
  std::uint64_t remaining_;
  std::vector<std::uint8_t> buffer_;
};

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Up to out.size() bytes of content; 0 only at the end of the stream.
  virtual Result<std::size_t> read(std::span<std::uint8_t> out) = 0;
};

// The decoder for the entry's method; Unsupported for an unknown method.
Result<std::unique_ptr<Decoder>> make_decoder(const Entry& entry, CompressedInput input);

}  // namespace platform::zip
