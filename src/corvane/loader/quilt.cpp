#include "corvane/loader/quilt.hpp"

#include <fmt/format.h>

#include <utility>

#include "corvane/loader/fabric.hpp"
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
constexpr std::string_view kQuiltProfilePath = "/v3/versions/loader/${version}/${build}/profile/json";

Task<LoaderResult> install_quilt(LoaderSources sources, launcher::LauncherConfig config,
                                 launcher::LoaderInstallRequest request, platform::http::Client client,
                                 launcher::LaunchSender sender) {
  const std::string base = sources.services.quilt_meta;
  const ProfileService service{
      .display = "Quilt", .folder = "quilt", .kind = launcher::LoaderType::quilt, .prefix = "quilt"};
  const launcher::LoaderType kind = service.kind;
  // As the Fabric installer: an installed exact build launches once the
  // service was asked for its profile once, a default choice falls back on
  // the recorded build.
  const bool exact = config.loader_version != "latest" && config.loader_version != "recommended";
  Fallback fallback;
  InstalledProfile installed;
  if (exact) {
    auto look = installed_exact(config, service, request.game_version, sources);
    installed = co_await std::move(look);
    if (installed.build) {
      const std::string url = base + profile_path(kQuiltProfilePath, request.game_version, config.loader_version);
      auto refresh = refresh_exact(std::move(config), service, std::move(installed), url, request.game_version,
                                   std::move(client), std::move(sender), std::move(sources));
      auto result = co_await std::move(refresh);
      co_return result;
    }
  } else {
    auto look = recorded_profile(config, kind, "quilt", request.game_version, sources);
    fallback = co_await std::move(look);
  }
  const int attempts = list_attempts(fallback);

  const std::string versions_url = base + std::string(kQuiltVersionsPath);
  co_await say_waiting(sender, "Quilt", "version list", versions_url, fallback);
  auto meta_fetch = net::get_json_with_retry<QuiltMeta>(client, versions_url, parse_quilt_meta, sources.retry_sleep,
                                                        attempts);
  auto meta = co_await std::move(meta_fetch);
  if (!meta) {
    LoaderError failure = damaged_or(service, installed, meta.error(),
                                     LoaderError{LoaderError::ApiError{meta.error()}});
    auto fall = fallback_or(sender, "Quilt", "version list", std::move(meta).error(), std::move(fallback),
                            std::move(failure));
    auto result = co_await std::move(fall);
    co_return result;
  }

  bool listed = false;
  for (const auto& g : meta->game) listed = listed || g.version == request.game_version;
  if (!listed)
    co_return std::unexpected(
        LoaderError::version_not_found(fmt::format("QuiltMC doesn't support Minecraft {}", request.game_version)));
  auto build = choose_quilt_build(meta->loader, config.loader_version);
  if (!build) co_return std::unexpected(std::move(build).error());

  const std::string url = base + profile_path(kQuiltProfilePath, request.game_version, *build);
  auto profile_fetch = net::get_json_with_retry<FabricJson>(client, url, parse_fabric_json, sources.retry_sleep,
                                                            attempts);
  auto profile = co_await std::move(profile_fetch);
  if (!profile) {
    LoaderError failure = damaged_or(service, installed, profile.error(),
                                     LoaderError{LoaderError::ApiError{profile.error()}});
    auto fall = fallback_or(sender, "Quilt", "loader profile", std::move(profile).error(), std::move(fallback),
                            std::move(failure));
    auto result = co_await std::move(fall);
    co_return result;
  }

  auto install = install_profile(std::move(config), std::move(*profile), "quilt", kind, std::move(client), sender,
                                 std::move(sources), request.game_version, *build);
  auto outcome = co_await std::move(install);
  if (!outcome) {
    LoaderError failure = damaged_or(service, installed, outcome.error().display(), outcome.error());
    auto fall = fallback_or(std::move(sender), "Quilt", "build " + *build, outcome.error().display(),
                            std::move(fallback), std::move(failure));
    auto result = co_await std::move(fall);
    co_return result;
  }
  co_return outcome;
}

}  // namespace

platform::Result<QuiltMeta> parse_quilt_meta(std::string_view text) { return platform::json::decode<QuiltMeta>(text); }

std::expected<std::string, LoaderError> choose_quilt_build(const std::vector<QuiltLoaderBuild>& builds,
                                                           std::string_view requested) {
  if (requested == "latest") {
    if (builds.empty()) return std::unexpected(LoaderError::version_not_found("No Quilt builds available"));
    return builds.front().version;
  }
  if (requested == "recommended") {
    for (const auto& b : builds)
      if (b.version.find("beta") == std::string::npos) return b.version;
    return std::unexpected(LoaderError::version_not_found("No stable Quilt build found"));
  }
  for (const auto& b : builds)
    if (b.version == requested) return b.version;
  return std::unexpected(LoaderError::version_not_found(
      fmt::format("Quilt build {} not found. Available: {}", requested, join_names(collect_version_names(builds)))));
}

Task<LoaderResult> QuiltLoader::install(launcher::LauncherConfig config, launcher::LoaderInstallRequest request,
                                        platform::http::Client client, launcher::LaunchSender sender) const {
  return install_quilt(sources_, std::move(config), std::move(request), std::move(client), std::move(sender));
}

}  // namespace corvane::loader
