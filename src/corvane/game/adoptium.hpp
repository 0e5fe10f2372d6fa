// The Adoptium release list: the second source of Java runtimes. Only the
// first release's package is used; the digests are carried, not checked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"

namespace corvane::game {

struct AdoptiumPackage {
  std::string link;
  std::string name;
  std::optional<std::string> checksum;
  std::optional<std::string> checksum_link;
  friend bool operator==(const AdoptiumPackage&, const AdoptiumPackage&) = default;
};

struct AdoptiumBinary {
  AdoptiumPackage package;
  friend bool operator==(const AdoptiumBinary&, const AdoptiumBinary&) = default;
};

struct AdoptiumRelease {
  AdoptiumBinary binary;
  friend bool operator==(const AdoptiumRelease&, const AdoptiumRelease&) = default;
};

platform::Result<std::vector<AdoptiumRelease>> parse_adoptium_release_list(std::string_view text);

}  // namespace corvane::game
