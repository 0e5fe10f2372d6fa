/*
 * Describes the Quilt service to the shared profile installer and decodes its version list. The
 * two JSON records drive parse_quilt_meta, which install hands over as the list reader, together
 * with the paths, the folder and the rule for "recommended". Fetching, choosing and installing
 * then happen in install_from_service.
 */
#include "corvane/loader/quilt.hpp"

#include <fmt/format.h>

#include <utility>

#include "corvane/loader/profile_loader.hpp"
#include "corvane/loader/installed_fallback.hpp"
#include "corvane/net/http.hpp"
#include "platform/json/codec.hpp"

template <>
struct platform::json::Record<corvane::loader::QuiltLoaderBuild> {
  using T = corvane::loader::QuiltLoaderBuild;
  static constexpr std::string_view name = "QuiltLoaderBuild";
  static constexpr auto fields = std::tuple{field("version", &T::version), field("stable", &T::stable).defaulted()};
};

template <>
struct platform::json::Record<corvane::loader::QuiltMeta> {
  using T = corvane::loader::QuiltMeta;
  static constexpr std::string_view name = "QuiltMeta";
  static constexpr auto fields = std::tuple{field("game", &T::game), field("loader", &T::loader)};
};

TARNAVEL_JSON_RECORD_CODEC(corvane::loader::QuiltLoaderBuild)
TARNAVEL_JSON_RECORD_CODEC(corvane::loader::QuiltMeta)

namespace corvane::loader {

using error::LoaderError;
using platform::runtime::Task;

namespace {

constexpr std::string_view kQuiltVersionsPath = "/v3/versions";
// For game version 1.20.1 and build 0.19.2 this becomes
// "/v3/versions/loader/1.20.1/0.19.2/profile/json".
constexpr std::string_view kQuiltProfilePath = "/v3/versions/loader/${version}/${build}/profile/json";

}  // namespace

platform::Result<QuiltMeta> parse_quilt_meta(std::string_view text) { return platform::json::decode<QuiltMeta>(text); }

std::expected<std::string, LoaderError> choose_quilt_build(const std::vector<QuiltLoaderBuild>& builds,
                                                           std::string_view requested) {
  // List order decides, not the stable flags: with 0.20.0-beta.9 listed before 0.19.2, "latest"
  // gives the former and "recommended" the latter.
  return choose_service_build(collect_version_names(builds), requested, "Quilt", RecommendedBuild::first_without_beta);
}

Task<LoaderResult> QuiltLoader::install(launcher::LauncherConfig config, launcher::LoaderInstallRequest request,
                                        platform::http::Client client, launcher::LaunchSender sender) const {
  // The prefix must keep matching ids such as "quilt-loader-0.19.2-1.20.1", by which installs
  // without a record are found. The recommended rule repeats the one in choose_quilt_build, so
  // change both together.
  ProfileService service{.display = "Quilt",
                         .unsupported = "QuiltMC",
                         .folder = "quilt",
                         .kind = launcher::LoaderType::quilt,
                         .prefix = "quilt",
                         .base = sources_.services.quilt_meta,
                         .versions_path = std::string(kQuiltVersionsPath),
                         .profile_path = std::string(kQuiltProfilePath),
                         .read_list = read_service_list<QuiltMeta, parse_quilt_meta>,
                         .recommended = RecommendedBuild::first_without_beta};
  // Not a coroutine itself: every argument passes by value, so the returned task holds no
  // reference to this loader, and sources_ is copied to stay usable for further installs.
  return install_from_service(std::move(service), std::move(config), std::move(request), std::move(client),
                              std::move(sender), sources_);
}

}  // namespace corvane::loader
