/*
 * Installs loaders whose service offers a version list and a ready launch profile for each build.
 * An exact build found usable on disk is compared with the service's profile after one request;
 * otherwise the list is read, a build chosen and its profile fetched. Installing then puts the
 * libraries in place, saves the version JSON and keeps an install record, in that order. A later
 * run finds the build through that record, or through an id put together from prefix, build and
 * game version. When a new build cannot be had, a default choice can launch the recorded one
 * instead.
 */
#include "corvane/loader/profile_loader.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "corvane/loader/forge_patcher.hpp"
#include "corvane/loader/installed_fallback.hpp"
#include "corvane/net/http.hpp"
#include "platform/fs/atomic_file.hpp"
#include "platform/runtime/blocking.hpp"
#include "platform/json/codec.hpp"
#include "platform/text/replace.hpp"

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

template <>
struct platform::json::Record<corvane::loader::LoaderProfile> {
  using T = corvane::loader::LoaderProfile;
  // Differs from the C++ type's name and agrees with the "struct FabricJson" that the decoder
  // reports for an array.
  static constexpr std::string_view name = "FabricJson";
  static constexpr auto fields = std::tuple{
      field("id", &T::id),
      field("libraries", &T::libraries).defaulted(),
      field("mainClass", &T::main_class).defaulted(),
      field("minecraftArguments", &T::minecraft_arguments).defaulted(),
  };
  // Keys not named above are kept here and written back, so the saved version JSON does not lose
  // what this code does not read.
  static constexpr Object T::*extra = &T::extra;
};

TARNAVEL_JSON_RECORD_CODEC(corvane::loader::FabricGameVersion)
TARNAVEL_JSON_RECORD_CODEC(corvane::loader::FabricLoaderBuild)
TARNAVEL_JSON_RECORD_CODEC(corvane::loader::FabricMeta)

// A profile is an object only: its array form would have no place for the
// kept keys.
bool platform::json::Codec<corvane::loader::LoaderProfile>::decode(Decoder& d, corvane::loader::LoaderProfile& out) {
  if (d.peek() == '[') return d.invalid_type("struct FabricJson");
  return decode_record(d, out);
}
void platform::json::Codec<corvane::loader::LoaderProfile>::write(Writer& w, const corvane::loader::LoaderProfile& v) {
  write_record(w, v);
}

namespace corvane::loader {

using error::LoaderError;
using launcher::LoaderType;
using platform::runtime::Task;

namespace {

constexpr std::string_view kVersionsPath = "/v2/versions";
// `${version}` is the game version and `${build}` the loader build; profile_path fills in both.
constexpr std::string_view kProfilePath = "/v2/versions/loader/${version}/${build}/profile/json";

// The Fabric service, or the legacy Fabric one.
ProfileService fabric_service(bool legacy, const LoaderSources& sources) {
  // Both services use the same id prefix, so the same build and game version give the same id in
  // each. The separate folders keep their installs apart.
  return ProfileService{.display = legacy ? "LegacyFabric" : "FabricMC",
                        .unsupported = legacy ? "LegacyFabric" : "FabricMC",
                        .folder = legacy ? "legacyfabric" : "fabric",
                        .kind = legacy ? LoaderType::legacyfabric : LoaderType::fabric,
                        .prefix = "fabric",
                        .base = legacy ? sources.services.legacy_fabric_meta : sources.services.fabric_meta,
                        .versions_path = std::string(kVersionsPath),
                        .profile_path = std::string(kProfilePath),
                        .read_list = read_service_list<FabricMeta, parse_fabric_meta>,
                        .recommended = RecommendedBuild::first};
}

// The launch of the new build's failure `failure` (what went wrong, with
// `cause` its text): a default choice's recorded build, else the error,
// naming the damage of an installed exact build when it has some.
Task<LoaderResult> fall_back(ProfileService service, launcher::LaunchSender sender, std::string what, std::string cause,
                             Fallback fallback, InstalledProfile installed, LoaderError failure) {
  // The error is made ready even when there is a fallback, since fallback_or is handed both.
  // `cause` is copied here because the next statement moves it.
  LoaderError error = damaged_or(service, installed, cause, std::move(failure));
  return fallback_or(std::move(sender), service.display, std::move(what), std::move(cause), std::move(fallback),
                     std::move(error));
}

}  // namespace

platform::Result<FabricMeta> parse_fabric_meta(std::string_view text) {
  return platform::json::decode<FabricMeta>(text);
}

platform::Result<LoaderProfile> parse_loader_profile(std::string_view text) {
  return platform::json::decode<LoaderProfile>(text);
}

// refresh_exact compares this text with the installed document, so a change to the output format
// makes unchanged profiles look changed and installs them again.
std::string serialize_loader_profile(const LoaderProfile& profile) {
  return platform::json::encode(profile, platform::json::WriteOptions{platform::json::Style::compact, true});
}

// With game version "1.21" and build "0.16.5", the Fabric pattern becomes
// "/v2/versions/loader/1.21/0.16.5/profile/json".
std::string profile_path(std::string_view pattern, std::string_view game_version, std::string_view build) {
  // One pass: a version that holds "${build}" stays as written.
  const std::array<platform::text::Replacement, 2> pairs{{{"${version}", game_version}, {"${build}", build}}};
  return platform::text::replace_each(pattern, pairs);
}

std::expected<std::string, LoaderError> choose_fabric_build(const std::vector<FabricLoaderBuild>& builds,
                                                            std::string_view requested, std::string_view display_name) {
  return choose_service_build(collect_version_names(builds), requested, display_name, RecommendedBuild::first);
}

// Each step returns on failure, and the record is kept last, so a run that fails on the libraries
// or the version JSON adds no record of a build that is incomplete.
Task<LoaderResult> install_profile(launcher::LauncherConfig config, LoaderProfile profile, ProfileTarget target,
                                   platform::http::Client client, launcher::LaunchSender sender,
                                   LoaderSources sources) {
  const auto root = launcher::loader_dir(config, target.folder);
  // A present library the profile gives no digest for is checked against
  // what an earlier install of this build recorded.
  auto find = find_install_record(
      root, [id = profile.id, game = target.game_version, build = target.build](const InstallRecord& r) {
        // Either match is enough: a service may give the build an id of another form than the
        // recorded one, while the game version and build number still agree.
        return r.id == id || (r.game_version == game && r.build == build);
      });
  auto earlier = co_await std::move(find);
  MadeFiles recorded;
  // Without an earlier record the map stays empty, and there are no recorded digests to check by.
  if (earlier) recorded = recorded_files(root, *earlier);
  auto step = install_loader_libraries(config, profile.libraries, root, std::move(client), std::move(sender),
                                       std::move(sources), std::move(recorded));
  auto libraries = co_await std::move(step);
  if (!libraries) co_return std::unexpected(std::move(libraries).error());

  // Serialized while the profile is still whole; its id and main class are moved out at the end.
  auto save = save_loader_version_json(root, profile.id, serialize_loader_profile(profile));
  auto saved = co_await std::move(save);
  if (!saved) co_return std::unexpected(std::move(saved).error());

  // What the install made, with each library's digest, found again by the
  // build and game version the next time, whatever form the id has.
  InstallRecord record{
      .id = profile.id, .game_version = std::move(target.game_version), .build = std::move(target.build)};
  // The library list is passed without a move, because the outcome below still takes it over.
  auto keep = keep_install_record(root, std::move(record), {}, *libraries);
  auto kept = co_await std::move(keep);
  if (!kept) co_return std::unexpected(std::move(kept).error());

  co_return loader_outcome(std::move(*libraries), std::move(profile.id), std::move(profile.main_class),
                           profile.minecraft_arguments, target.kind);
}

// Prefix "fabric", build "0.16.5" and game version "1.21" give "fabric-loader-0.16.5-1.21".
std::string loader_profile_id(std::string_view prefix, std::string_view build, std::string_view game_version) {
  return fmt::format("{}-loader-{}-{}", prefix, build, game_version);
}

// The result has three forms. With `build` set, the profile can launch. With `damage` filled,
// recorded files are unsound and `build` stays empty. With neither, the profile counts as not
// installed, whether it is absent, unreadable or holds another id.
Task<InstalledProfile> installed_profile(launcher::LauncherConfig config, std::string id, std::string folder,
                                         LoaderType kind, LoaderSources sources, std::optional<InstallRecord> record) {
  // The id becomes both a folder and a file name below "versions", so one that is not a plain file
  // name is turned away before a path is built from it.
  if (!is_plain_file_name(id)) co_return InstalledProfile{};
  const auto root = launcher::loader_dir(config, folder);
  // Reading and checking files blocks, so it runs as a separate job. The job captures copies and
  // holds no reference into this coroutine.
  auto job = platform::runtime::run_blocking([root, id, kind, base = sources.services.maven_central,
                                              record = std::move(record)]() -> InstalledProfile {
    InstalledProfile out;
    auto text = platform::fs::read_whole_file(root / "versions" / id / (id + ".json"));
    if (!text) return out;
    auto profile = parse_loader_profile(*text);
    // The document has to carry the id it is stored under; otherwise the file is treated as no
    // install at all.
    if (!profile || profile->id != id) return out;
    out.id = id;
    // The text is kept as it was stored, for refresh_exact to compare with the profile it fetches.
    out.document = std::move(*text);
    MadeFiles recorded;
    if (record) {
      recorded = recorded_files(root, *record);
      // With no items given, every recorded path is checked by its recorded digest. The id was set
      // before this return, so damaged_or can name the build.
      out.damage = unsound_install_made({}, recorded);
      if (!out.damage.empty()) return out;
    }
    // A failure here leaves both `build` and `damage` empty, so an exact choice goes on to an
    // ordinary install.
    auto libraries = installed_loader_libraries(profile->libraries, root, base);
    if (!libraries) return out;
    // A library without a digest of its own is checked by the one its
    // install recorded when the launch fetches its files.
    for (game::AssetItem& item : *libraries)
      if (auto* asset = std::get_if<game::AssetItem::Asset>(&item.v); asset && asset->file.sha1.empty())
        if (auto found = recorded.find(asset->file.path); found != recorded.end()) asset->file.sha1 = found->second;
    out.build = RecordedBuild{id, loader_outcome(std::move(*libraries), std::move(profile->id),
                                                 std::move(profile->main_class), profile->minecraft_arguments, kind)};
    return out;
  });
  auto found = co_await std::move(job);
  co_return found;
}

// Goes from the recorded version id to its install record and then to the check on disk. A missing
// record does not end the search; the profile is then looked at without recorded files to check.
Task<Fallback> recorded_profile(launcher::LauncherConfig config, LoaderType kind, std::string folder,
                                std::string game_version, LoaderSources sources) {
  const auto root = launcher::loader_dir(config, folder);
  auto recorded = recorded_version_id(config, kind, std::move(game_version), root);
  auto id = co_await std::move(recorded);
  if (!id) co_return std::nullopt;
  auto read = read_install_record(root, *id);
  auto record = co_await std::move(read);
  auto look = installed_profile(std::move(config), *id, std::move(folder), kind, std::move(sources), std::move(record));
  auto installed = co_await std::move(look);
  // Only `build` is passed on. A damaged recorded build therefore gives no fallback, and its
  // damage is not reported from here.
  co_return std::move(installed.build);
}

Task<InstalledProfile> installed_exact(launcher::LauncherConfig config, ProfileService service,
                                       std::string game_version, LoaderSources sources) {
  const auto root = launcher::loader_dir(config, service.folder);
  // Searches by game version and build, as the configuration names no id.
  auto find = find_install_record(root, [game = game_version, build = config.loader_version](const InstallRecord& r) {
    return r.game_version == game && r.build == build;
  });
  auto record = co_await std::move(find);
  // Without a record (an install made before installs kept one), the id the
  // service gave then.
  std::string id = record ? record->id : loader_profile_id(service.prefix, config.loader_version, game_version);
  // The id was copied out of the record above, so both can be moved here.
  auto look = installed_profile(std::move(config), std::move(id), service.folder, service.kind, std::move(sources),
                                std::move(record));
  auto installed = co_await std::move(look);
  co_return installed;
}

// `exact.installed.build` must be set, because it is dereferenced without a test. The installed
// build launches when the service does not answer, when its profile is unchanged and when
// installing a changed one fails.
Task<LoaderResult> refresh_exact(launcher::LauncherConfig config, ProfileService service, ExactBuild exact,
                                 platform::http::Client client, launcher::LaunchSender sender, LoaderSources sources) {
  InstalledProfile& installed = exact.installed;
  co_await say_waiting(sender, service.display, launcher::LoaderDocument::loader_profile, exact.url, installed.build);
  // One attempt is enough here, since the installed build can launch without the answer.
  auto fetch = net::get_json_with_retry<LoaderProfile>(client, exact.url, parse_loader_profile, sources.retry_sleep, 1);
  auto profile = co_await std::move(fetch);
  if (!profile) {
    auto launch = launch_fallback(std::move(sender), service.display, "loader profile", std::move(profile.error().text),
                                  std::move(*installed.build));
    auto outcome = co_await std::move(launch);
    co_return outcome;
  }
  // The fetched profile is serialized in the form used for saving, and the texts are compared
  // whole. A difference in a key held only in `extra` therefore counts as a change too.
  if (serialize_loader_profile(*profile) == installed.document) co_return std::move(installed.build->outcome);
  // The service fixed the profile: the fixed one is installed.
  auto told = sender.send(launcher::LaunchEvent{launcher::LoaderProfileChanged{service.display, installed.build->id}});
  co_await std::move(told);
  // Copied out first, because `config` is moved into the same call that takes the target.
  const std::string build = config.loader_version;
  ProfileTarget target{service.folder, service.kind, std::move(exact.game_version), build};
  // `sender` is copied rather than moved, as the fallback below still needs it.
  auto install = install_profile(std::move(config), std::move(*profile), std::move(target), std::move(client), sender,
                                 std::move(sources));
  auto outcome = co_await std::move(install);
  // A changed profile that cannot be installed does not stop the launch: the build read from disk
  // earlier is still held and is used instead.
  if (!outcome) {
    auto launch = launch_fallback(std::move(sender), service.display, "changed loader profile",
                                  outcome.error().display(), std::move(*installed.build));
    auto kept = co_await std::move(launch);
    co_return kept;
  }
  co_return outcome;
}

// Without damage the given error passes through unchanged. With damage it is replaced by one that
// names the build and its faulty files, and only the text in `cause` carries on what went wrong.
LoaderError damaged_or(const ProfileService& service, const InstalledProfile& installed, std::string cause,
                       LoaderError error) {
  if (installed.damage.empty()) return error;
  return LoaderError{LoaderError::ApiError::build_damaged(fmt::format("{} build {}", service.display, installed.id),
                                                          damage_list_text(installed.damage), std::move(cause))};
}

std::expected<std::string, LoaderError> choose_service_build(const std::vector<std::string>& builds,
                                                             std::string_view requested, std::string_view display,
                                                             RecommendedBuild recommended) {
  const bool default_word = requested == "latest" || requested == "recommended";
  // The beta rule applies to "recommended" alone. For "0.3-beta" followed by "0.2",
  // first_without_beta gives "0.2", while "latest", or "recommended" under the other rule, gives
  // "0.3-beta".
  if (requested == "recommended" && recommended == RecommendedBuild::first_without_beta) {
    for (const std::string& b : builds)
      if (b.find("beta") == std::string::npos) return b;
    // A list of nothing but betas is an error here, unlike in select_neoforge_version, which then
    // takes the last build. An empty list ends here as well.
    return std::unexpected(LoaderError::version_not_found(fmt::format("No stable {} build found", display)));
  }
  if (default_word) {
    if (builds.empty())
      return std::unexpected(LoaderError::version_not_found(fmt::format("No {} builds available", display)));
    // The default is the front of the list, so the order in which the service's builds were read
    // decides the choice.
    return builds.front();
  }
  // An exact choice has to match a whole name; "0.16" does not find "0.16.5".
  for (const std::string& b : builds)
    if (b == requested) return b;
  return std::unexpected(LoaderError::version_not_found(
      fmt::format("{} build {} not found. Available: {}", display, requested, join_names(builds))));
}

Task<LoaderResult> install_from_service(ProfileService service, launcher::LauncherConfig config,
                                        launcher::LoaderInstallRequest request, platform::http::Client client,
                                        launcher::LaunchSender sender, LoaderSources sources) {
  // An installed exact build launches once the service was asked for its
  // profile once; a default choice falls back on the recorded build when
  // the new one cannot be had, and then asks a host that does not answer
  // once.
  const bool exact = config.loader_version != "latest" && config.loader_version != "recommended";
  // At most one of these is filled: `fallback` for a default choice, `installed` for an exact one.
  // The failure paths below pass both to fall_back, which launches the first or names the damage
  // of the second.
  Fallback fallback;
  InstalledProfile installed;
  if (exact) {
    auto look = installed_exact(config, service, request.game_version, sources);
    installed = co_await std::move(look);
    // A damaged exact build has no `build` and goes on to the full install below. `installed`
    // keeps its damage, so that a failure there can report it.
    if (installed.build) {
      const std::string url = service.base +
                              profile_path(service.profile_path, request.game_version, config.loader_version);
      // Inside this block the name `exact` means the struct and hides the flag. `installed` can be
      // moved because the block returns.
      ExactBuild exact{std::move(installed), url, request.game_version};
      auto refresh = refresh_exact(std::move(config), service, std::move(exact), std::move(client), std::move(sender),
                                   std::move(sources));
      auto result = co_await std::move(refresh);
      co_return result;
    }
  } else {
    auto look = recorded_profile(config, service.kind, service.folder, request.game_version, sources);
    fallback = co_await std::move(look);
  }
  const int attempts = list_attempts(fallback);

  const std::string versions_url = service.base + service.versions_path;
  co_await say_waiting(sender, service.display, launcher::LoaderDocument::version_list, versions_url, fallback);
  auto list_fetch = net::get_json_with_retry<ServiceList>(client, versions_url, service.read_list, sources.retry_sleep,
                                                          attempts);
  auto list = co_await std::move(list_fetch);
  if (!list) {
    std::string cause = list.error().text;
    // Moving `fallback` is fine in this branch, since it returns right after.
    auto fall = fall_back(service, sender, "version list", cause, std::move(fallback), installed,
                          LoaderError{LoaderError::ApiError::unavailable(cause, service.display, list.error().error)});
    auto result = co_await std::move(fall);
    co_return result;
  }

  bool listed = false;
  for (const std::string& g : list->game) listed = listed || g == request.game_version;
  // The list was read, so this answer is definite: it is returned as an error, and a recorded
  // build is not launched in its place. Testing the game version before choosing a build also
  // makes the error name the game version.
  if (!listed)
    co_return std::unexpected(LoaderError::version_not_found(
        fmt::format("{} doesn't support Minecraft {}", service.unsupported, request.game_version)));
  // A build that is not listed is also returned as an error without trying the fallback.
  auto build = choose_service_build(list->builds, config.loader_version, service.display, service.recommended);
  if (!build) co_return std::unexpected(std::move(build).error());

  const std::string url = service.base + profile_path(service.profile_path, request.game_version, *build);
  auto profile_fetch = net::get_json_with_retry<LoaderProfile>(client, url, parse_loader_profile, sources.retry_sleep,
                                                               attempts);
  auto profile = co_await std::move(profile_fetch);
  if (!profile) {
    std::string cause = profile.error().text;
    // Same route as a failed list, but the message names the profile as the document that could
    // not be had.
    auto fall = fall_back(
        service, sender, "loader profile", cause, std::move(fallback), installed,
        LoaderError{LoaderError::ApiError::unavailable(cause, service.display, profile.error().error)});
    auto result = co_await std::move(fall);
    co_return result;
  }

  // `*build` is copied, because the failure text below names it again.
  ProfileTarget target{service.folder, service.kind, request.game_version, *build};
  auto install = install_profile(std::move(config), std::move(*profile), std::move(target), std::move(client), sender,
                                 std::move(sources));
  auto outcome = co_await std::move(install);
  if (!outcome) {
    // The new build cannot be had (its libraries, its version document):
    // a default choice launches the recorded one.
    std::string cause = outcome.error().display();
    // The text in `cause` was taken before this call moves the error itself.
    auto fall = fall_back(service, std::move(sender), "build " + *build, std::move(cause), std::move(fallback),
                          installed, std::move(outcome).error());
    auto result = co_await std::move(fall);
    co_return result;
  }
  co_return outcome;
}

Task<LoaderResult> FabricLoader::install(launcher::LauncherConfig config, launcher::LoaderInstallRequest request,
                                         platform::http::Client client, launcher::LaunchSender sender) const {
  // `sources_` is passed without a move, as the method is const and the loader can be used for
  // another install.
  return install_from_service(fabric_service(legacy_, sources_), std::move(config), std::move(request),
                              std::move(client), std::move(sender), sources_);
}

}  // namespace corvane::loader
