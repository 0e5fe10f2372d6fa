/*
 * Installs Fabric and legacy Fabric through one flow; the two differ in service address, display
 * name, folder and loader type. install_fabric looks on disk first: an exact build that is
 * installed ends the work there, while a default choice only gets its recorded build as a
 * fallback. It then fetches the version list, picks a build, fetches its profile and hands that to
 * install_profile, which installs the libraries and saves the profile. installed_profile looks
 * under the same loader folder by profile id, so folder and id must stay in step between the two.
 */
#include "corvane/loader/fabric.hpp"

#include <fmt/format.h>

#include <utility>

#include "corvane/loader/installed_fallback.hpp"
#include "corvane/net/http.hpp"
#include "platform/fs/atomic_file.hpp"
#include "platform/runtime/blocking.hpp"
#include "platform/json/codec.hpp"

template <>
struct platform::json::Record<corvane::loader::FabricGameVersion> {
  using T = corvane::loader::FabricGameVersion;
  static constexpr std::string_view name = "FabricGameVersion";
  static constexpr auto fields = std::tuple{field("version", &T::version), field("stable", &T::stable)};
};

template <>
struct platform::json::Record<corvane::loader::FabricLoaderBuild> {
  using T = corvane::loader::FabricLoaderBuild;
  static constexpr std::string_view name = "FabricLoaderBuild";
  static constexpr auto fields = std::tuple{field("version", &T::version), field("stable", &T::stable)};
};

template <>
struct platform::json::Record<corvane::loader::FabricMeta> {
  using T = corvane::loader::FabricMeta;
  static constexpr std::string_view name = "FabricMeta";
  static constexpr auto fields = std::tuple{field("game", &T::game), field("loader", &T::loader)};
};

// `id` has to be present, while the three defaulted keys may be left out. Keys not named here are
// kept in `extra`, so a profile written back by serialize_fabric_json still has them.
template <>
struct platform::json::Record<corvane::loader::FabricJson> {
  using T = corvane::loader::FabricJson;
  static constexpr std::string_view name = "FabricJson";
  static constexpr auto fields = std::tuple{
      field("id", &T::id),
      field("libraries", &T::libraries).defaulted(),
      field("mainClass", &T::main_class).defaulted(),
      field("minecraftArguments", &T::minecraft_arguments).defaulted(),
  };
  static constexpr Object T::*extra = &T::extra;
};

TARNAVEL_JSON_RECORD_CODEC(corvane::loader::FabricGameVersion)
TARNAVEL_JSON_RECORD_CODEC(corvane::loader::FabricLoaderBuild)
TARNAVEL_JSON_RECORD_CODEC(corvane::loader::FabricMeta)

// A profile is an object only: its array form would have no place for the
// kept keys.
bool platform::json::Codec<corvane::loader::FabricJson>::decode(Decoder& d, corvane::loader::FabricJson& out) {
  if (d.peek() == '[') return d.invalid_type("struct FabricJson");
  return decode_record(d, out);
}
void platform::json::Codec<corvane::loader::FabricJson>::write(Writer& w, const corvane::loader::FabricJson& v) {
  write_record(w, v);
}

namespace corvane::loader {

using error::LoaderError;
using launcher::LoaderType;
using platform::runtime::Task;

namespace {

constexpr std::string_view kVersionsPath = "/v2/versions";
constexpr std::string_view kProfilePath = "/v2/versions/loader/${version}/${build}/profile/json";

LoaderError version_not_found(std::string text) { return LoaderError{LoaderError::VersionNotFound{std::move(text)}}; }

// The search goes on behind the inserted text, so a replacement that itself contains `from` is not
// replaced again. `from` must not be empty: an empty text is found at every position and the loop
// would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

Task<LoaderResult> install_fabric(bool legacy, LoaderSources sources, launcher::LauncherConfig config,
                                  launcher::LoaderInstallRequest request, platform::http::Client client,
                                  launcher::LaunchSender sender) {
  const std::string base = legacy ? sources.services.legacy_fabric_meta : sources.services.fabric_meta;
  const std::string display = legacy ? "LegacyFabric" : "FabricMC";
  const std::string folder = legacy ? "legacyfabric" : "fabric";
  const LoaderType kind = legacy ? LoaderType::legacyfabric : LoaderType::fabric;

  // An installed exact build launches as it is; a default choice falls back
  // on the recorded build when the service cannot be had, and then asks a
  // host that does not answer once.
  const bool exact = config.loader_version != "latest" && config.loader_version != "recommended";
  // Stays empty for an exact build, so that no other build takes the place of the one asked for.
  Fallback fallback;
  if (exact) {
    // The id prefix is "fabric" for legacy Fabric as well; the folder keeps the two apart on disk.
    // When nothing usable is found, the flow goes on to the service as for a first install.
    auto look = installed_profile(config, loader_profile_id("fabric", config.loader_version, request.game_version),
                                  folder, kind, sources);
    auto installed = co_await std::move(look);
    if (installed) co_return std::move(*installed);
  } else {
    auto look = recorded_profile(config, kind, folder, request.game_version, sources);
    fallback = co_await std::move(look);
  }
  const int attempts = list_attempts(fallback);

  const std::string versions_url = base + std::string(kVersionsPath);
  co_await say_waiting(sender, display, "version list", versions_url, fallback);
  auto meta_fetch =
      net::get_json_with_retry<FabricMeta>(client, versions_url, parse_fabric_meta, sources.retry_sleep, attempts);
  auto meta = co_await std::move(meta_fetch);
  if (!meta) {
    // Built before the next line moves the error out of `meta`; in the other order it would copy a
    // moved-from error.
    LoaderError failure{LoaderError::ApiError{meta.error()}};
    auto fall = fallback_or(sender, display, "version list", std::move(meta).error(), std::move(fallback), std::move(failure));
    auto result = co_await std::move(fall);
    co_return result;
  }

  // The recorded build stands in for failed requests only. A list that came through but lacks the
  // game version is an answer, so the install ends with VersionNotFound even with a fallback at
  // hand; the same goes for a build that is not listed.
  bool listed = false;
  for (const auto& g : meta->game) listed = listed || g.version == request.game_version;
  if (!listed)
    co_return std::unexpected(
        version_not_found(fmt::format("{} doesn't support Minecraft {}", display, request.game_version)));
  auto build = choose_fabric_build(meta->loader, config.loader_version, display);
  if (!build) co_return std::unexpected(std::move(build).error());

  const std::string url = base + profile_path(kProfilePath, request.game_version, *build);
  auto profile_fetch =
      net::get_json_with_retry<FabricJson>(client, url, parse_fabric_json, sources.retry_sleep, attempts);
  auto profile = co_await std::move(profile_fetch);
  if (!profile) {
    LoaderError failure{LoaderError::ApiError{profile.error()}};
    auto fall = fallback_or(sender, display, "loader profile", std::move(profile).error(), std::move(fallback), std::move(failure));
    auto result = co_await std::move(fall);
    co_return result;
  }

  // From here on the fallback is out of play: a failed library install or save is returned as it
  // is.
  auto installed = install_profile(std::move(config), std::move(*profile), folder, kind, std::move(client),
                                   std::move(sender), std::move(sources));
  auto outcome = co_await std::move(installed);
  co_return outcome;
}

}  // namespace

platform::Result<FabricMeta> parse_fabric_meta(std::string_view text) {
  return platform::json::decode<FabricMeta>(text);
}

platform::Result<FabricJson> parse_fabric_json(std::string_view text) {
  return platform::json::decode<FabricJson>(text);
}

std::string serialize_fabric_json(const FabricJson& profile) {
  return platform::json::encode(profile, platform::json::WriteOptions{platform::json::Style::compact, true});
}

std::string profile_path(std::string_view pattern, std::string_view game_version, std::string_view build) {
  std::string out(pattern);
  replace_all(out, "${version}", game_version);
  replace_all(out, "${build}", build);
  return out;
}

std::expected<std::string, LoaderError> choose_fabric_build(const std::vector<FabricLoaderBuild>& builds,
                                                            std::string_view requested,
                                                            std::string_view display_name) {
  // Both default words take the first entry, so the result rests on the order in which the service
  // lists its builds; `stable` is not looked at. With 0.16.9 listed before 0.16.8, "latest" gives
  // 0.16.9, while a request for "0.16.8" has to match an entry exactly.
  if (requested == "latest" || requested == "recommended") {
    if (builds.empty()) return std::unexpected(version_not_found(fmt::format("No {} builds available", display_name)));
    return builds.front().version;
  }
  for (const auto& b : builds)
    if (b.version == requested) return b.version;
  return std::unexpected(version_not_found(fmt::format("{} build {} not found. Available: {}", display_name,
                                                       requested, join_names(collect_version_names(builds)))));
}

Task<LoaderResult> install_profile(launcher::LauncherConfig config, FabricJson profile, std::string folder,
                                   LoaderType kind, platform::http::Client client, launcher::LaunchSender sender,
                                   LoaderSources sources) {
  const auto root = launcher::loader_dir(config, folder);
  auto step = install_loader_libraries(config, profile.libraries, root, std::move(client), std::move(sender),
                                       std::move(sources));
  auto libraries = co_await std::move(step);
  if (!libraries) co_return std::unexpected(std::move(libraries).error());

  // Saved after the libraries: a failed library install has returned by now, so it leaves no new
  // profile behind that names libraries which did not arrive.
  auto save = save_loader_version_json(root, profile.id, serialize_fabric_json(profile));
  auto saved = co_await std::move(save);
  if (!saved) co_return std::unexpected(std::move(saved).error());

  co_return loader_outcome(std::move(*libraries), std::move(profile.id), std::move(profile.main_class),
                           profile.minecraft_arguments, kind);
}

// For example, "fabric", "0.16.9" and "1.21" give "fabric-loader-0.16.9-1.21".
std::string loader_profile_id(std::string_view prefix, std::string_view build, std::string_view game_version) {
  return fmt::format("{}-loader-{}-{}", prefix, build, game_version);
}

// Answers from the disk and turns each obstacle into nullopt: an id unfit as a file name, an
// unreadable or undecodable profile, a different id inside it, or libraries that are not in place.
// Callers take nullopt as "not installed" and carry on, so no reason is reported.
Task<std::optional<launcher::LoaderInstallOutcome>> installed_profile(launcher::LauncherConfig config, std::string id,
                                                                      std::string folder, LoaderType kind,
                                                                      LoaderSources sources) {
  // The id can hold the configured build text and is joined into a path below, so this check has
  // to come first.
  if (!is_plain_file_name(id)) co_return std::nullopt;
  const auto root = launcher::loader_dir(config, folder);
  // The file reads and library checks go through run_blocking so that they do not hold up the
  // coroutine's thread. The lambda owns copies of what it uses.
  auto job = platform::runtime::run_blocking(
      [root, id, kind, base = sources.services.maven_central]() -> std::optional<launcher::LoaderInstallOutcome> {
        auto text = platform::fs::read_whole_file(root / "versions" / id / (id + ".json"));
        if (!text) return std::nullopt;
        auto profile = parse_fabric_json(*text);
        if (!profile || profile->id != id) return std::nullopt;
        auto libraries = installed_loader_libraries(profile->libraries, root, base);
        if (!libraries) return std::nullopt;
        return loader_outcome(std::move(*libraries), std::move(profile->id), std::move(profile->main_class),
                              profile->minecraft_arguments, kind);
      });
  auto found = co_await std::move(job);
  co_return found;
}

// Both steps have to succeed: an id was recorded, and the profile of that id is still installed. A
// record alone is no fallback, since its files may be gone by now.
Task<Fallback> recorded_profile(launcher::LauncherConfig config, LoaderType kind, std::string folder,
                               std::string game_version, LoaderSources sources) {
  auto recorded = recorded_version_id(config, kind, std::move(game_version), launcher::loader_dir(config, folder));
  auto id = co_await std::move(recorded);
  if (!id) co_return std::nullopt;
  auto look = installed_profile(std::move(config), *id, std::move(folder), kind, std::move(sources));
  auto installed = co_await std::move(look);
  if (!installed) co_return std::nullopt;
  co_return RecordedBuild{std::move(*id), std::move(*installed)};
}

// install_fabric takes `legacy_` and `sources_` by value, so the returned task does not depend on
// this loader staying alive.
Task<LoaderResult> FabricLoader::install(launcher::LauncherConfig config, launcher::LoaderInstallRequest request,
                                         platform::http::Client client, launcher::LaunchSender sender) const {
  return install_fabric(legacy_, sources_, std::move(config), std::move(request), std::move(client),
                        std::move(sender));
}

}  // namespace corvane::loader
