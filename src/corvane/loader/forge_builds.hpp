// Choosing a Forge build: the published version list (game version to the
// full Maven versions of its builds), the promotions ("1.20.1-recommended"
// to a build number) and the rules that pick one build from them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "corvane/error/core_error.hpp"
#include "platform/error/error.hpp"

namespace corvane::loader {

// Game version id to its builds, in published order.
using ForgeVersionList = std::unordered_map<std::string, std::vector<std::string>>;

struct Promotions {
  std::map<std::string, std::string> promos;
};

// One JSON object, only white space after it.
platform::Result<ForgeVersionList> parse_forge_version_list(std::string_view text);
platform::Result<Promotions> parse_promotions(std::string_view text);

// The version list this build carries for when the published one cannot be
// fetched (embedded at build time; "{}" unless one was given).
std::string_view builtin_forge_version_list();

// The candidate when listed, else candidate + "-" + game version when that is
// listed, else the candidate unchanged.
std::string match_forge_version(const std::string& candidate, std::string_view game_version,
                                const std::vector<std::string>& versions);

// The build for the requested version: "latest" and "recommended" go through
// the promotions (absent when they could not be fetched or read) and fall
// back to the last listed build; any other text is taken exactly. The choice
// must be listed.
std::expected<std::string, error::LoaderError> choose_forge_version(const std::string& requested,
                                                                    const std::string& game_version,
                                                                    const std::vector<std::string>& available,
                                                                    const std::optional<Promotions>& promotions);

}  // namespace corvane::loader
