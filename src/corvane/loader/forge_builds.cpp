/*
 * Turns the text of the Forge version list and of the promotions into maps, and picks one listed
 * build for a game version. choose_forge_version resolves "latest" or "recommended" to a promoted
 * build, lets match_forge_version find the spelling the list uses, and refuses a result the list
 * does not hold. No state is kept between calls: the list and the promotions are passed in,
 * already parsed.
 */
#include "corvane/loader/forge_builds.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "corvane/loader/forge_version_list_data.hpp"
#include "platform/json/json.hpp"

template <>
struct platform::json::Record<corvane::loader::Promotions> {
  static constexpr std::string_view name = "Promotions";
  static constexpr auto fields = std::tuple{field("promos", &corvane::loader::Promotions::promos)};
};

namespace corvane::loader {

namespace json = platform::json;
using error::LoaderError;

platform::Result<ForgeVersionList> parse_forge_version_list(std::string_view text) {
  return json::decode<ForgeVersionList>(text);
}

platform::Result<Promotions> parse_promotions(std::string_view text) { return json::decode<Promotions>(text); }

std::string_view builtin_forge_version_list() { return embedded_forge_version_list(); }

std::string match_forge_version(const std::string& candidate, std::string_view game_version,
                                const std::vector<std::string>& versions) {
  auto listed = [&](const std::string& v) { return std::find(versions.begin(), versions.end(), v) != versions.end(); };
  if (listed(candidate)) return candidate;
  // Some listed builds repeat the game version at the end: for "1.7.10-10.13.4.1614" and game
  // "1.7.10" the second try is "1.7.10-10.13.4.1614-1.7.10".
  std::string suffixed = fmt::format("{}-{}", candidate, game_version);
  if (listed(suffixed)) return suffixed;
  return candidate;
}

namespace {

const std::string* promotion(const std::optional<Promotions>& promotions, const std::string& key) {
  // Absent promotions and a missing key both give null. Otherwise the pointer leads into the
  // caller's map and is good only while that map lives.
  if (!promotions) return nullptr;
  auto it = promotions->promos.find(key);
  return it == promotions->promos.end() ? nullptr : &it->second;
}

}  // namespace

std::expected<std::string, LoaderError> choose_forge_version(const std::string& requested,
                                                             const std::string& game_version,
                                                             const std::vector<std::string>& available,
                                                             const std::optional<Promotions>& promotions) {
  std::string chosen;
  if (requested == "latest" || requested == "recommended") {
    const std::string* promo = nullptr;
    if (requested == "recommended") promo = promotion(promotions, game_version + "-recommended");
    // "recommended" falls back to the latest promotion, but "latest" does not look at the
    // recommended one.
    if (!promo) promo = promotion(promotions, game_version + "-latest");
    if (promo) {
      // Game "1.20.1" with promotion "47.2.0" gives the candidate "1.20.1-47.2.0".
      chosen = match_forge_version(fmt::format("{}-{}", game_version, *promo), game_version, available);
    } else if (!available.empty()) {
      chosen = available.back();
    } else {
      return std::unexpected(LoaderError{LoaderError::VersionNotFound{"No Forge builds for " + game_version}});
    }
  } else {
    chosen = requested;
  }
  // This also catches a promoted build the list lacks, since match_forge_version hands an unlisted
  // candidate back unchanged.
  if (std::find(available.begin(), available.end(), chosen) == available.end())
    return std::unexpected(LoaderError{LoaderError::VersionNotFound{fmt::format(
        "Forge build {} not found for {}. Available: {}", chosen, game_version, fmt::join(available, ", "))}});
  return chosen;
}

}  // namespace corvane::loader
