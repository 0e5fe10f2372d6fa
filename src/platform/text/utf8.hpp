// UTF-8 validation, decoding by scalar value and lossy repair.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

inline constexpr char32_t kReplacement = U'\uFFFD';

// One decoding step: the scalar value found at a position and the number of
// bytes it took. An ill-formed sequence decodes as U+FFFD with `valid` false
// and `length` the bytes of its maximal subpart (at least one), so that a
// loop stepping by `length` replaces each maximal subpart by one U+FFFD.
struct Scalar {
  char32_t value = 0;
  std::size_t length = 0;
  bool valid = false;
};

// Decodes the scalar starting at `pos` (which must be below s.size()).
Scalar decode_at(std::string_view s, std::size_t pos);

// True when `s` is well-formed UTF-8 (no surrogates, no overlong forms,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view s);

// The scalar values of `s`, each ill-formed maximal subpart as one U+FFFD.
std::vector<char32_t> scalars(std::string_view s);

// Where `s` first stops being well-formed UTF-8, described in the words of
// a decoding error: "invalid utf-8 sequence of N bytes from index I" (N the
// bytes of the maximal subpart) or "incomplete utf-8 byte sequence from index
// I" when the input ends inside a sequence that could still have been valid.
// Empty when `s` is well-formed.
std::string utf8_error_description(std::string_view s);

// Calls fn(Scalar) for every scalar of `s` in order.
template <class Fn>
void for_each_scalar(std::string_view s, Fn&& fn) {
  for (std::size_t i = 0; i < s.size();) {
    Scalar c = decode_at(s, i);
    fn(c);
    i += c.length;
  }
}

// Appends the UTF-8 form of `c`; surrogates and values above U+10FFFF are
// written as U+FFFD.
void append_utf8(std::string& out, char32_t c);

// `s` with every ill-formed maximal subpart replaced by U+FFFD; a valid input
// comes back unchanged.
std::string to_valid_utf8(std::string_view s);

}  // namespace platform::text
