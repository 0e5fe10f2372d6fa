#include "corvane/net/object_path.hpp"

namespace corvane::net {

bool is_sha1_hex(std::string_view text) {
  if (text.size() != 40) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::optional<std::string> asset_object_relative(std::string_view hash) {
  if (!is_sha1_hex(hash)) return std::nullopt;
  return std::string(hash.substr(0, 2)) + "/" + std::string(hash);
}

}  // namespace corvane::net
