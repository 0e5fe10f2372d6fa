// Decoding bytes of unknown quality as UTF-8, replacing every ill-formed
// sequence with U+FFFD (one replacement per maximal ill-formed subpart, as
// the WHATWG encoding standard and Unicode recommend).
#pragma once

#include <string>
#include <string_view>

namespace platform::process {

// The valid UTF-8 form of `bytes`. `replaced`, when given, is set to whether
// anything had to be replaced.
std::string decode_utf8_lossy(std::string_view bytes, bool* replaced = nullptr);

}  // namespace platform::process
