// The profile loaders, whose services answer with a loader profile (Fabric,
// legacy Fabric and Quilt): the Fabric services' version lists, the loader
// profile (written back as the loader's version document), the build
// choice, and the steps every profile loader's install shares.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/loader/install_record.hpp"
#include "corvane/loader/installed_fallback.hpp"
#include "corvane/loader/library.hpp"
#include "platform/json/codec_fwd.hpp"
#include "platform/json/value.hpp"

namespace corvane::loader {

struct FabricGameVersion {
  std::string version;
  bool stable = false;
};

struct FabricLoaderBuild {
  std::string version;
  bool stable = false;
};

// The version list of the Fabric and the legacy Fabric service.
struct FabricMeta {
  std::vector<FabricGameVersion> game;
  std::vector<FabricLoaderBuild> loader;
};

// A loader profile. Keys it does not name are kept in `extra` and written
// back after the named ones.
struct LoaderProfile {
  std::string id;
  std::vector<LoaderLibrary> libraries;
  std::optional<std::string> main_class;
  std::optional<std::string> minecraft_arguments;
  platform::json::Object extra;
};

platform::Result<FabricMeta> parse_fabric_meta(std::string_view text);
platform::Result<LoaderProfile> parse_loader_profile(std::string_view text);
// Compact, the named keys first, then the kept ones in ascending key order
// with every object of their values in key order.
std::string serialize_loader_profile(const LoaderProfile& profile);

// "${version}" and then "${build}" of `pattern` replaced as they are.
std::string profile_path(std::string_view pattern, std::string_view game_version, std::string_view build);

// The build a loader version asks for: "latest" and "recommended" the first
// listed one, any other text the build of that exact version.
std::expected<std::string, error::LoaderError> choose_fabric_build(const std::vector<FabricLoaderBuild>& builds,
                                                                   std::string_view requested,
                                                                   std::string_view display_name);

// Where a profile is installed and as what: the loader folder's name, the
// loader it reports, and the build for the game version its record keeps.
struct ProfileTarget {
  std::string folder;
  launcher::LoaderType kind;
  std::string game_version;
  std::string build;
};

// The installed profile: its libraries, its version document below
// `loader_dir(config, target.folder)`, the record of its install (the build
// `target.build` for `target.game_version`, with each library's digest),
// and the outcome reporting `target.kind`.
platform::runtime::Task<LoaderResult> install_profile(launcher::LauncherConfig config, LoaderProfile profile,
                                                      ProfileTarget target, platform::http::Client client,
                                                      launcher::LaunchSender sender, LoaderSources sources);

// The id the metadata services give the profile of `build` for
// `game_version`: "{prefix}-loader-{build}-{game_version}".
std::string loader_profile_id(std::string_view prefix, std::string_view build, std::string_view game_version);

// A profile as an earlier install left it: launched as `build` when sound,
// else what is wrong with it.
struct InstalledProfile {
  Fallback build;                   // its id and outcome when it is sound
  std::vector<UnsoundFile> damage;  // its recorded files that are not sound
  std::string id;                   // the profile's id, when one was found
  std::string document;             // its version document as kept
};

// The profile `id` as an earlier install left it below `loader_dir(config,
// folder)`: its version document decodes under that id, every library it
// lists is there, and every file `record` holds (when given) is sound
// against its recorded digest. Nothing is fetched.
platform::runtime::Task<InstalledProfile> installed_profile(launcher::LauncherConfig config, std::string id,
                                                            std::string folder, launcher::LoaderType kind,
                                                            LoaderSources sources,
                                                            std::optional<InstallRecord> record = std::nullopt);

// For a default choice: the build the game directory recorded for
// `game_version`, when installed_profile finds it (with its install's
// record, when one is kept). None otherwise.
platform::runtime::Task<Fallback> recorded_profile(launcher::LauncherConfig config, launcher::LoaderType kind,
                                                   std::string folder, std::string game_version, LoaderSources sources);

// A metadata service's version list as its installer reads it: the game
// versions and the loader builds, in the service's order (their stable
// flags are never consulted).
struct ServiceList {
  std::vector<std::string> game;
  std::vector<std::string> builds;
};

// The list `parse` decodes from `text`, as its installer reads it.
template <class Meta, platform::Result<Meta> (*parse)(std::string_view)>
platform::Result<ServiceList> read_service_list(std::string_view text) {
  auto meta = parse(text);
  if (!meta) return std::unexpected(std::move(meta).error());
  return ServiceList{collect_version_names(meta->game), collect_version_names(meta->loader)};
}

// The build "recommended" names: the first listed one, or the first whose
// version holds no "beta" (case-sensitive).
enum class RecommendedBuild { first, first_without_beta };

// The build a loader version asks for among `builds`: "latest" the first
// listed one, "recommended" as `recommended` says, any other text the build
// of that exact version.
std::expected<std::string, error::LoaderError> choose_service_build(const std::vector<std::string>& builds,
                                                                    std::string_view requested,
                                                                    std::string_view display,
                                                                    RecommendedBuild recommended);

// One metadata service as the installer of its profiles sees it: what
// differs between Fabric, legacy Fabric and Quilt.
struct ProfileService {
  std::string display;      // "FabricMC", "LegacyFabric", "Quilt": in the texts
  std::string unsupported;  // "FabricMC", "LegacyFabric", "QuiltMC": "{} doesn't support Minecraft {}"
  std::string folder;       // the loader folder's name
  launcher::LoaderType kind;
  std::string prefix;              // of the profile ids the service gave before installs kept records
  std::string base = {};           // the service's address
  std::string versions_path = {};  // of its version list, below `base`
  std::string profile_path = {};   // of a build's profile, "${version}" and "${build}" filled in
  platform::Result<ServiceList> (*read_list)(std::string_view) = nullptr;
  RecommendedBuild recommended = RecommendedBuild::first;
};

// A profile loader's install: an installed exact build refreshed
// (refresh_exact); otherwise the service's list read, the build chosen, its
// profile fetched and installed (install_profile). A default choice whose
// list, profile or build cannot be had launches the recorded build; an
// exact build whose installed files are damaged names them when it cannot
// be installed again.
platform::runtime::Task<LoaderResult> install_from_service(ProfileService service, launcher::LauncherConfig config,
                                                           launcher::LoaderInstallRequest request,
                                                           platform::http::Client client, launcher::LaunchSender sender,
                                                           LoaderSources sources);

// An exact build: found installed by the record its install kept (without
// a record, by the id the service used to give), and checked.
platform::runtime::Task<InstalledProfile> installed_exact(launcher::LauncherConfig config, ProfileService service,
                                                          std::string game_version, LoaderSources sources);

// A sound installed exact build of `game_version` and where the service
// gives its profile.
struct ExactBuild {
  InstalledProfile installed;
  std::string url;
  std::string game_version;
};

// A sound installed exact build, with the service asked once for its
// profile (at `exact.url`, the client's usual time-out): a changed profile
// is installed, an unchanged one launches as installed, and when the
// service is silent or refuses, the installed build launches with a Play
// log line.
platform::runtime::Task<LoaderResult> refresh_exact(launcher::LauncherConfig config, ProfileService service,
                                                    ExactBuild exact, platform::http::Client client,
                                                    launcher::LaunchSender sender, LoaderSources sources);

// The error of an installed build that cannot be installed again: "{display}
// build {id}: A is missing; it cannot be installed again: {cause}" when
// `installed` names damage, else `error`.
error::LoaderError damaged_or(const ProfileService& service, const InstalledProfile& installed, std::string cause,
                              error::LoaderError error);

// Fabric, or legacy Fabric with `legacy`.
class FabricLoader final : public launcher::Loader {
 public:
  FabricLoader(bool legacy, LoaderSources sources) : legacy_(legacy), sources_(std::move(sources)) {}
  bool legacy() const { return legacy_; }
  launcher::LoaderType kind() const override {
    return legacy_ ? launcher::LoaderType::legacyfabric : launcher::LoaderType::fabric;
  }
  platform::runtime::Task<LoaderResult> install(launcher::LauncherConfig config, launcher::LoaderInstallRequest request,
                                                platform::http::Client client,
                                                launcher::LaunchSender sender) const override;

 private:
  bool legacy_;
  LoaderSources sources_;
};

}  // namespace corvane::loader

TARNAVEL_JSON_DECLARE_CODEC(corvane::loader::FabricGameVersion);
TARNAVEL_JSON_DECLARE_CODEC(corvane::loader::FabricLoaderBuild);
TARNAVEL_JSON_DECLARE_CODEC(corvane::loader::FabricMeta);
TARNAVEL_JSON_DECLARE_CODEC(corvane::loader::LoaderProfile);
