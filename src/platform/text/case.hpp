// Lower-casing and case-insensitive comparison.
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

// The full, language-neutral Unicode lower-case mapping: one character may
// become several (U+0130 becomes "i" + U+0307) and a capital sigma becomes a
// final sigma where the Final_Sigma condition holds. Ill-formed input is
// first repaired with U+FFFD, so any byte string is accepted.
std::string to_lower(std::string_view s);

// ASCII letters A-Z lower-cased; every other byte kept.
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
std::string ascii_lower(std::string_view s);

// Byte-wise equality with ASCII letters compared without case.
bool iequals_ascii(std::string_view a, std::string_view b);

// True when `s` begins with `prefix`, ASCII letters compared without case.
bool istarts_with_ascii(std::string_view s, std::string_view prefix);

}  // namespace platform::text
