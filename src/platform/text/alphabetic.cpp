/*
 * Looks the property up in ICU after turning away values past U+10FFFF.
 */
#include "platform/text/alphabetic.hpp"

#include <unicode/uchar.h>

namespace platform::text {

bool is_alphabetic(char32_t c) {
  if (c > 0x10FFFF) return false;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

}  // namespace platform::text
