// Replacing every occurrence of a text.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace platform::text {

// Replaces each occurrence of `from` in `text` by `to`, left to right; the
// search goes on after each replacement, so `to` is never searched again. An
// empty `from` leaves `text` as it is.
void replace_all(std::string& text, std::string_view from, std::string_view to);

// A text to find and the text that takes its place.
using Replacement = std::pair<std::string_view, std::string_view>;

// `text` with every occurrence of each pair's first text replaced by its
// second, in one pass from left to right: where several start at one place
// the first pair listed wins, and no replacement is ever searched again, so
// a value that holds another pair's text to find stays as it is. Pairs with
// an empty text to find are passed over.
std::string replace_each(std::string_view text, std::span<const Replacement> pairs);

}  // namespace platform::text
