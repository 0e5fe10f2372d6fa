/*
 * Substitutes text in two ways: replace_all edits its argument in place for one pattern, while
 * replace_each builds a new string and tries the pairs at each position.
 */
#include "platform/text/replace.hpp"

namespace platform::text {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  // Resuming past `to` lets the loop end even when `to` contains `from`.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string replace_each(std::string_view text, std::span<const Replacement> pairs) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const Replacement* hit = nullptr;
    for (const Replacement& pair : pairs) {
      if (!pair.first.empty() && text.substr(at).starts_with(pair.first)) {
        hit = &pair;
        break;
      }
    }
    if (hit == nullptr) {
      out += text[at++];
      continue;
    }
    out += hit->second;
    at += hit->first.size();
  }
  return out;
}

}  // namespace platform::text
