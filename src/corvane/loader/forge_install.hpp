// The steps the Forge and NeoForge installers share once a build is chosen:
// the verified installer download, the version id of its profile, the
// install (from the JAR, else by the installer's own "--installClient"
// run), and the result read back from the version JSON.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "corvane/error/core_error.hpp"
#include "corvane/game/assets.hpp"
#include "corvane/launcher/loader.hpp"
#include "corvane/loader/forge_patcher.hpp"
#include "corvane/loader/forge_records.hpp"
#include "corvane/loader/install_record.hpp"
#include "corvane/loader/library.hpp"
#include "corvane/loader/made_files.hpp"
#include "corvane/net/downloader.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/timer.hpp"

namespace corvane::loader {

using ForgeSources = LoaderSources;

// One loader's names in the shared steps.
struct InstallerFlavour {
  launcher::LoaderType kind;
  bool legacy = false;
  std::string name;                     // "Forge", "NeoForge": in the status texts
  std::string missing_version_message;  // the check after the install, "{}" the path
};

// What installing one chosen build works with, owned by the coroutines that
// take it.
struct BuildContext {
  std::filesystem::path loader_dir;
  launcher::LauncherConfig config;
  launcher::LoaderInstallRequest request;
  platform::http::Client client;
  ForgeSources sources;
  launcher::LaunchSender sender;
};

// Fetches "<url>.sha1", then puts the installer at `target` unless a file
// with that digest is there already. An installer that cannot be verified is
// never used.
platform::runtime::Task<LoaderExpected<void>> fetch_verified_installer(
    std::string url, std::filesystem::path target, std::string label, launcher::LauncherConfig config,
    platform::http::Client client, net::DownloaderOptions options, launcher::LaunchSender sender);

// The version id of "install_profile.json": a plain file name.
platform::runtime::Task<LoaderExpected<std::string>> installer_version_id(std::filesystem::path installer);

// Where a version's JSON lies once it is installed: versions/<id>/<id>.json.
std::filesystem::path installed_version_json(const std::filesystem::path& loader_dir, const std::string& version_id);

// The launch's share of the installed version JSON of `version_id`, the
// files in `made` taken as install-made (mark_install_made): Io when it
// cannot be read, Json when it does not decode.
platform::runtime::Task<launcher::LoaderResult> read_installed(InstallerFlavour flavour,
                                                               std::filesystem::path loader_dir, std::string version_id,
                                                               ForgeSources sources, MadeFiles made = {});

// An installed build as a launch would take it, and what is wrong with it.
struct InstalledState {
  launcher::LoaderResult read;          // the version JSON read back, or why not
  std::vector<UnsoundFile> damage;      // its install-made files that are not sound
  MadeFiles made;                       // the install-made files it was checked for
  std::optional<InstallRecord> record;  // the install's record, when the build was found by it
  bool usable() const { return read && damage.empty(); }
};

// The installed version JSON of `version_id` read back, its files that only
// the install makes checked: those without an address, those the installer
// at `installer` extracts or produces (when it is known) and those the
// install's `record` holds (when there is one), each against the digest it
// was declared or recorded with, whether or not the version JSON lists it.
// Nothing is fetched or run.
platform::runtime::Task<InstalledState> check_installed(InstallerFlavour flavour, std::filesystem::path loader_dir,
                                                        std::string version_id,
                                                        std::optional<std::filesystem::path> installer,
                                                        ForgeSources sources,
                                                        std::optional<InstallRecord> record = std::nullopt);

// Installs `version_id` (the build `build`) into `ctx.loader_dir` from the
// verified installer at `installer` unless it is installed and usable as
// check_installed sees it,
// with `record` when the install kept one (a version JSON that
// does not decode, or whose install-made files are not all sound, is
// removed first, with those files): from the JAR, else by the installer's
// own run, whose non-zero exit is a failure whatever it wrote. An install
// that leaves no version JSON, or leaves an install-made file missing or
// damaged (named in the error, never handed to a download), fails; its
// error names every failure on the way, first first. A build found sound is
// recorded (keep_install_record): its install-made files with their digests.
platform::runtime::Task<launcher::LoaderResult> install_with_installer(
    InstallerFlavour flavour, BuildContext ctx, std::filesystem::path installer, std::string version_id,
    std::string build = {}, std::optional<InstallRecord> record = std::nullopt);

// The libraries of a Forge (or NeoForge) version JSON as download items.
std::vector<game::AssetItem> forge_library_downloads(const std::filesystem::path& loader_dir,
                                                     const ForgeVersionSection& section,
                                                     std::string_view game_libraries);
std::vector<game::AssetItem> neoforge_library_downloads(const std::filesystem::path& loader_dir,
                                                        const ForgeVersionSection& section);
std::vector<std::string> forge_game_arguments(const ForgeVersionSection& section);
std::vector<std::string> forge_jvm_arguments(const std::filesystem::path& loader_dir, const std::string& version_id,
                                             const ForgeVersionSection& section, std::string_view separator);

// "GET {url}: HTTP {status} {reason}".
std::string status_text(std::string_view url, int status);

}  // namespace corvane::loader
