/*
 * Refuses any hash that is not SHA-1 hex before its characters can shape a path.
 */
#include "corvane/net/object_path.hpp"

#include "platform/crypto/hex.hpp"

namespace corvane::net {

std::optional<std::string> asset_object_relative(std::string_view hash) {
  if (!platform::crypto::is_sha1_hex(hash)) return std::nullopt;
  return std::string(hash.substr(0, 2)) + "/" + std::string(hash);
}

}  // namespace corvane::net
