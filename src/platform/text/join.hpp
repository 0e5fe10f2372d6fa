// Joining texts with a separator.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// Concatenates the parts in order, writing the separator before each one but the first; no parts
// give an empty text.
inline std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace platform::text
