// Checks on names from downloaded metadata before they become file paths.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace corvane::net {

// "ab/abcdef…": where an asset object with this hash lives below the
// objects folder; nothing for a hash that is not a SHA-1 digest, so a hash
// from a downloaded index can never name a path of its own.
std::optional<std::string> asset_object_relative(std::string_view hash);

}  // namespace corvane::net
