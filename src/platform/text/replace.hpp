// Replacing every occurrence of a text.
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

// Replaces each occurrence of `from` in `text` by `to`, left to right; the
// search goes on after each replacement, so `to` is never searched again. An
// empty `from` leaves `text` as it is.
void replace_all(std::string& text, std::string_view from, std::string_view to);

}  // namespace platform::text
