// application/x-www-form-urlencoded, as URLSearchParams reads and writes it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::url {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// One name or value: ASCII letters, digits and * - . _ stay, a space becomes
// "+", every other byte of its UTF-8 form becomes "%XX". Ill-formed UTF-8 is
// repaired with U+FFFD first.
std::string form_encode(std::string_view s);

// "a=1&b=2": the pairs encoded and joined in order.
std::string form_serialize(const FormPairs& pairs);

// Splits at "&" (empty parts skipped), then at the first "="; "+" becomes a
// space and percent escapes are decoded; the bytes are read as UTF-8 with
// U+FFFD for ill-formed sequences. A leading "?" is not removed.
FormPairs form_parse(std::string_view s);

}  // namespace platform::url
