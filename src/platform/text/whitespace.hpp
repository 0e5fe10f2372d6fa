// Unicode White_Space: the test, trimming at both ends and splitting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// The White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// `s` without White_Space characters at its start, its end, or both. The
// result is a view into `s`. Ill-formed bytes are never white space.
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
std::string_view trim(std::string_view s);

// `s` split at runs of White_Space, without empty pieces: views into `s`, or
// copies. Ill-formed bytes are never white space.
std::vector<std::string_view> split_white_space(std::string_view s);
std::vector<std::string> split_white_space_copies(std::string_view s);

}  // namespace platform::text
