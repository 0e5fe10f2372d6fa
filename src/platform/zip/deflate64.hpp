// Our own inflater for Deflate64 (method 9): Deflate with a 64 KiB window,
// length code 285 carrying 16 extra bits (lengths 3 to 65,538) and the
// distance codes 30 and 31. It also decodes plain Deflate, which is how it is
// checked against zlib.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/error/error.hpp"

namespace platform::zip {

class Inflater {
 public:
  // `pull` hands out the next chunk of compressed input, empty at the end.
  using Pull = std::function<Result<std::span<const std::uint8_t>>()>;
  Inflater(bool deflate64, Pull pull);

  // Up to out.size() bytes; 0 only after the final block.
  Result<std::size_t> read(std::span<std::uint8_t> out);

  struct Huffman {
    // Fast table indexed by the next kFastBits input bits: symbol << 4 | length,
    // 0 where the code is longer (decoded by the canonical slow path).
    std::vector<std::uint16_t> fast;
    std::uint16_t count[16] = {};
    std::vector<std::uint16_t> symbol;
  };

 private:
  enum class State { Header, Stored, Codes, Done };

  void fill(int need);
  std::uint32_t bits(int n);
  int decode(const Huffman& h);
  bool build_dynamic();
  void emit(std::uint8_t b, std::uint8_t* out);

  bool deflate64_;
  Pull pull_;
  std::span<const std::uint8_t> chunk_;
  bool input_done_ = false;
  std::uint64_t bitbuf_ = 0;
  int bitcnt_ = 0;
  std::string error_;

  State state_ = State::Header;
  bool final_ = false;
  std::uint32_t stored_left_ = 0;
  std::uint32_t copy_len_ = 0;
  std::uint32_t copy_dist_ = 0;
  Huffman lit_, dist_;

  std::vector<std::uint8_t> window_;
  std::uint32_t wpos_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace platform::zip
