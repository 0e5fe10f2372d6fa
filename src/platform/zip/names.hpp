// Entry name decoding: UTF-8 when the entry says so, code page 437 otherwise.
#pragma once

#include <string>
#include <string_view>

namespace platform::zip {

// Code page 437 bytes to UTF-8; bytes below 0x80 are taken as ASCII.
std::string cp437_to_utf8(std::string_view bytes);

// Valid UTF-8 is returned as is; each invalid sequence becomes U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

}  // namespace platform::zip
