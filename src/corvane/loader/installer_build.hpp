// One chosen Forge or NeoForge build and the road from it to a launch:
// straight from its installed version JSON when that is there, else through
// its verified installer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "corvane/launcher/loader.hpp"
#include "corvane/loader/forge_install.hpp"
#include "corvane/loader/installed_fallback.hpp"

namespace corvane::loader {

struct InstallerBuild {
  InstallerFlavour flavour;
  std::string file;   // the installer's file name in the loader's "installer" folder
  std::string url;    // where the installer is published
  std::string label;  // of the installer's download
};

// Where an install starts: the loader's folder (made, with its parents; Io
// when it cannot be) and the version asked for, an exact build unless it is
// "latest" or "recommended".
struct InstallStart {
  std::filesystem::path loader_dir;
  std::string requested;
  bool exact = false;
};
LoaderExpected<InstallStart> start_install(const launcher::LauncherConfig& config, std::string_view loader_name);

// The build as it is installed: the installer kept in the loader folder
// names the version id, and that version's JSON is read back with its
// install-made files checked (check_installed). `read` fails when any of
// that is missing or broken; nothing is fetched or run.
platform::runtime::Task<InstalledState> installed_build(InstallerBuild build, std::filesystem::path loader_dir,
                                                        ForgeSources sources);

// For a default choice ("latest", "recommended"): the build of this loader
// that the game directory's last preparation recorded for `game_version`,
// when it is installed and usable (its installer found among the kept ones
// by the version id it names). None otherwise; nothing is fetched or run.
platform::runtime::Task<Fallback> recorded_build(InstallerFlavour flavour, std::filesystem::path loader_dir,
                                                 launcher::LauncherConfig config, std::string game_version,
                                                 ForgeSources sources);

// The installed build, or else its installer fetched (when the kept one does
// not match the published digest), verified and installed.
platform::runtime::Task<launcher::LoaderResult> install_build(InstallerBuild build, std::filesystem::path loader_dir,
                                                             launcher::LauncherConfig config,
                                                             launcher::LoaderInstallRequest request,
                                                             platform::http::Client client, ForgeSources sources,
                                                             launcher::LaunchSender sender);

}  // namespace corvane::loader
