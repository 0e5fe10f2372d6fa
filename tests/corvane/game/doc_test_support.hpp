// Helpers for decoding test documents with the real reader.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>

#include "corvane/game/platform.hpp"
#include "platform/error/error.hpp"
#include "platform/json/decoder.hpp"

namespace corvane::game::testing {

// Decodes `text` as one whole document with `decode(Decoder&, T&)`; the
// error's description (its message without the position) on failure.
template <class T, class F>
platform::Result<T> decode_document(std::string_view text, F decode) {
  platform::json::Decoder d(text);
  T out{};
  if (!decode(d, out) || !d.end()) return std::unexpected(d.error());
  return out;
}

// The message of an error without its " at line L column C" suffix.
inline std::string description(const platform::Error& e) {
  if (auto* info = e.detail<platform::json::ErrorInfo>()) return info->description;
  return e.message();
}

// Reads a file of tests/fixtures/game.
inline std::string fixture(std::string_view name) {
  std::string path = std::string(TARNAVEL_SOURCE_DIR) + "/tests/fixtures/game/" + std::string(name);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ErrorCase {
  std::string_view text;
  std::string_view message;  // without the position
};

// Every case must fail with its message, and the message carries a position.
template <class Parse>
void expect_errors(Parse parse, std::initializer_list<ErrorCase> cases) {
  for (const ErrorCase& c : cases) {
    auto got = parse(c.text);
    if (got) {
      ADD_FAILURE() << "decoded: " << c.text;
      continue;
    }
    EXPECT_EQ(description(got.error()), c.message) << c.text;
    EXPECT_NE(got.error().message().find(" at line "), std::string::npos) << c.text;
  }
}

// Every case must decode.
template <class Parse>
void expect_decodes(Parse parse, std::initializer_list<std::string_view> texts) {
  for (std::string_view t : texts) {
    auto got = parse(t);
    EXPECT_TRUE(got) << t << ": " << (got ? "" : platform::error_string(got.error()));
  }
}

// The platform descriptors cases are judged on.
inline const GamePlatform& win = platform_for(OsKind::windows);
inline const GamePlatform& lin = platform_for(OsKind::linux);

// `depth` nested arrays.
inline std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace corvane::game::testing
