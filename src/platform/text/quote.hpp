// A text quoted for a message: in double quotes, with the quote, the
// backslash and every control character (C0, DEL and C1) escaped, so an
// error shows exactly which bytes it met.
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

// "\"", "\\", "\n", "\r", "\t" and "\0" by name, other controls as
// "\u{1b}"; every other byte as it is.
std::string debug_quote(std::string_view s);

}  // namespace platform::text
