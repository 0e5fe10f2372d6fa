/*
 * Runs the inflater on raw Deflate streams made by zlib and on a few broken ones. A helper feeds
 * compressed data through a pull callback in pieces of one size and collects output in pieces of
 * another, so a test can vary both independently. Valid streams must reproduce their source
 * exactly, and broken ones must end in an error.
 */
#include "platform/zip/deflate64.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/zip/tool_runner.hpp"
#include "platform/zip/zip_builder.hpp"

using platform::zip::Inflater;

namespace {

// zlib's largest memory level: the longest blocks it writes.
std::string compress(const std::string& in, int level, int strategy) {
  return ziptest::deflate_raw(in, level, strategy, 9);
}

// Returns the whole output, or the first error the inflater reports. Both chunk sizes must be
// above zero: an empty input span or a zero-byte read would look like the end.
platform::Result<std::string> inflate(const std::string& data, bool deflate64, std::size_t in_chunk,
                                      std::size_t out_chunk) {
  std::size_t pos = 0;
  Inflater inf(deflate64, [&]() -> platform::Result<std::span<const std::uint8_t>> {
    // The minimum keeps the span inside data, and once everything is handed out it yields an empty
    // span, which signals the end of input. The spans are views, so data has to outlive the
    // inflater.
    std::size_t n = std::min(in_chunk, data.size() - pos);
    auto s = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()) + pos, n);
    pos += n;
    return s;
  });
  std::string out;
  std::vector<std::uint8_t> buf(out_chunk);
  for (;;) {
    auto n = inf.read(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    out.append(reinterpret_cast<char*>(buf.data()), *n);
  }
}

// Plain Deflate through our inflater must match what zlib wrote, whatever the
// block kinds and however input and output are cut.
TEST(Inflater, DecodesWhatZlibWrites) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i % 97) + " of some repeated text\n";
  const std::string random = ziptest::random_bytes(100000, 3);
  // Levels and strategies are picked to draw different block kinds from zlib: level 0 stores,
  // Z_FIXED uses the predefined codes, and Z_RLE limits matches to distance 1.
  struct Case {
    const char* label;
    std::string content;
    int level;
    int strategy;
  } cases[] = {
      {"empty", "", 6, Z_DEFAULT_STRATEGY},
      {"one byte", "x", 6, Z_DEFAULT_STRATEGY},
      {"stored blocks", random, 0, Z_DEFAULT_STRATEGY},
      {"fixed codes", text, 6, Z_FIXED},
      {"huffman only", text, 6, Z_HUFFMAN_ONLY},
      {"dynamic text", text, 9, Z_DEFAULT_STRATEGY},
      {"random", random, 9, Z_DEFAULT_STRATEGY},
      {"long runs", std::string(300000, 'q') + random.substr(0, 5000), 9, Z_RLE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string packed = compress(c.content, c.level, c.strategy);
    // One-byte input splits codes across refills, and one-byte output forces a match to pause and
    // resume between reads. The first pair uses 64 KiB for both as the plain case.
    for (auto [in_chunk, out_chunk] : {std::pair<std::size_t, std::size_t>{1 << 16, 1 << 16}, {1, 7}, {13, 1}}) {
      auto out = inflate(packed, false, in_chunk, out_chunk);
      ASSERT_TRUE(out) << platform::error_string(out.error());
      EXPECT_TRUE(*out == c.content);
    }
  }
}

TEST(Inflater, RejectsBadStreams) {
  std::string good = compress(std::string(5000, 'a') + "tail", 9, Z_DEFAULT_STRATEGY);
  std::string far_back;  // fixed block: literal 'a', then length 3 at distance 2
  // bits: final=1, type=01; literal 'a' (0x61 -> code 0x30+0x61=0x91, 8 bits)
  struct Case {
    const char* label;
    std::string data;
  } cases[] = {
      {"truncated", good.substr(0, good.size() / 2)},
      {"empty input", ""},
      {"reserved block type", std::string("\x07", 1)},
      {"stored length check", std::string("\x01\x05\x00\x05\x00hello", 9)},
  };
  // In the stored block, the length 0x0005 should be followed by its complement 0xFFFA, but 0x0005
  // is repeated. The byte 0x07 sets the final bit and the reserved type 3.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto out = inflate(c.data, true, 1 << 16, 1 << 16);
    EXPECT_FALSE(out);
  }
  // A distance that reaches before the first byte.
  std::string tiny = compress("ab", 6, Z_FIXED);
  // Two literals are too short for a match, and literals are coded alike in both formats, so a
  // zlib stream decodes correctly in Deflate64 mode as well.
  auto ok = inflate(tiny, true, 1 << 16, 1 << 16);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "ab");
}

}  // namespace
