// The part every mod-loader installer shares: the library records of loader
// profiles and version documents, the download address of a library, the
// installers' service addresses, and the steps that turn a loader profile
// into library files, a version document and the outcome for the launch.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/endpoints.hpp"
#include "corvane/error/core_error.hpp"
#include "corvane/game/assets.hpp"
#include "corvane/launcher/launch_event.hpp"
#include "corvane/launcher/launcher_config.hpp"
#include "corvane/launcher/loader.hpp"
#include "corvane/net/downloader.hpp"
#include "platform/http/client.hpp"
#include "platform/json/codec_fwd.hpp"
#include "platform/json/value.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/timer.hpp"

namespace corvane::loader {

// One downloadable file of a library.
struct LoaderArtifact {
  std::optional<std::string> sha1;
  std::optional<std::uint64_t> size;
  // Below a libraries folder.
  std::optional<std::string> path;
  std::string url;
  friend bool operator==(const LoaderArtifact&, const LoaderArtifact&) = default;
};

struct LoaderLibraryDownloads {
  std::optional<LoaderArtifact> artifact;
  friend bool operator==(const LoaderLibraryDownloads&, const LoaderLibraryDownloads&) = default;
};

// One library of a loader: its Maven coordinate, the repository that holds
// it, a direct download, its conditions (kept as JSON, every object in
// ascending key order) and whether the client needs it.
struct LoaderLibrary {
  std::string name;
  std::optional<std::string> url;
  std::optional<LoaderLibraryDownloads> downloads;
  std::optional<std::vector<platform::json::Value>> rules;
  std::optional<bool> clientreq;
  friend bool operator==(const LoaderLibrary&, const LoaderLibrary&) = default;
};

using LoaderResult = launcher::LoaderResult;

// The installers' outside services and the test hooks of their transfers.
struct LoaderSources {
  tarnavel::app::Endpoints::Loaders services;
  // Given to every Downloader an installer makes (test network, pauses).
  net::DownloaderOptions downloads = {};
  // The pauses between the tries of metadata fetches; real time when empty.
  platform::runtime::SleepFn retry_sleep = {};
  // The game's libraries repository: where Forge libraries without an
  // address of their own are fetched from.
  std::string game_libraries = {};
  // The Forge version list used when the published one cannot be fetched.
  std::string builtin_forge_versions = {};
};

// The address of a library's file, `dir` and `file` being its Maven path
// below a repository's root: the artifact's url as it is when the library
// has one; else the library's url (or `default_base` when it has none)
// without its trailing slashes, "/", dir, "/", file.
std::string library_download_url(const LoaderLibrary& library, std::string_view dir, std::string_view file,
                                 std::string_view default_base);

// The version texts of a list of loader builds, in order.
template <class Builds>
std::vector<std::string> collect_version_names(const Builds& builds) {
  std::vector<std::string> out;
  for (const auto& b : builds) out.push_back(b.version);
  return out;
}

// `texts` joined with ", ".
std::string join_names(const std::vector<std::string>& texts);

// The loader's libraries brought into `loader_root`/libraries: a "libraries"
// step event for each (i of n, skipped ones too); libraries with rules, a
// coordinate without a usable path, are left out; every other one becomes an
// Asset item at its Maven path, and is downloaded when nothing is there yet.
// A library without a digest takes the one its repository publishes, and is
// never fetched over plain http from a public host. A present one without a
// digest is kept unless `recorded` (path text to SHA-1, the install's
// record) holds another digest for it: then it is fetched again.
platform::runtime::Task<std::expected<std::vector<game::AssetItem>, error::LoaderError>> install_loader_libraries(
    launcher::LauncherConfig config, std::vector<LoaderLibrary> libraries, std::filesystem::path loader_root,
    platform::http::Client client, launcher::LaunchSender sender, LoaderSources sources,
    std::map<std::string, std::string> recorded = {});

// Writes `json` as `loader_root`/versions/<id>/<id>.json, replacing the file
// as a whole. An id that is no plain file name is an Io error and writes
// nothing.
platform::runtime::Task<std::expected<void, error::LoaderError>> save_loader_version_json(
    std::filesystem::path loader_root, std::string id, std::string json);

// The outcome of a loader whose profile gave these values; the game
// arguments are `minecraft_arguments` split at white space.
launcher::LoaderInstallOutcome loader_outcome(std::vector<game::AssetItem> libraries, std::string id,
                                              std::optional<std::string> main_class,
                                              const std::optional<std::string>& minecraft_arguments,
                                              launcher::LoaderType kind);

// What is wrong with a file a loader needs: nothing, nothing there, a
// link that leads nowhere, something that is not a regular file (links
// followed), an empty file (unless `sha1` is the empty file's own), or one
// whose SHA-1 is not `sha1` (when that is not empty). Reads the file when a
// digest is given.
enum class FileFault { none, missing, dangling_link, not_a_file, empty, digest_mismatch };
FileFault file_fault(const std::filesystem::path& p, std::string_view sha1);

// The items of the libraries as install_loader_libraries lists them, when
// every one of their files is there and sound (file_fault with the
// artifact's digest); none when one is not. Nothing is fetched.
std::optional<std::vector<game::AssetItem>> installed_loader_libraries(const std::vector<LoaderLibrary>& libraries,
                                                                       const std::filesystem::path& loader_root,
                                                                       std::string_view default_base);

// True for a non-empty name that is not "." or "..", without a slash, a
// backslash, a NUL byte or a drive prefix.
bool is_plain_file_name(std::string_view name);

}  // namespace corvane::loader

TARNAVEL_JSON_DECLARE_CODEC(corvane::loader::LoaderArtifact);
TARNAVEL_JSON_DECLARE_CODEC(corvane::loader::LoaderLibraryDownloads);
TARNAVEL_JSON_DECLARE_CODEC(corvane::loader::LoaderLibrary);
