// Installing Forge or NeoForge straight from its installer JAR, without
// running the installer's own program: the version JSON, the libraries it
// carries or names, its data files and its client processors; or, for old
// installers, the embedded version JSON and the universal JAR.
#pragma once

#include <filesystem>
#include <string>

#include "corvane/error/core_error.hpp"
#include "corvane/launcher/launcher_config.hpp"
#include "corvane/loader/forge_patcher.hpp"
#include "corvane/loader/forge_records.hpp"
#include "corvane/net/downloader.hpp"
#include "platform/json/value.hpp"

namespace corvane::loader {

struct InstallerJarInput {
  std::filesystem::path installer;
  std::filesystem::path version_json;  // V: published last
  PatchContext patch;                  // loader folder, kind, processor tokens
  launcher::LauncherConfig config;     // for the library downloads
  net::DownloaderOptions downloader;
};

// "install_profile.json" of an installer as a generic value.
platform::runtime::Task<std::expected<platform::json::Value, error::LoaderError>> read_install_profile_value(
    std::filesystem::path installer);

// The profile record: the value with a string "version" removed.
platform::runtime::Task<std::expected<ForgeProfile, error::LoaderError>> read_install_profile(
    std::filesystem::path installer);

// True when it installed; false when the profile has neither processors nor
// "versionInfo" (nothing written). V appears only once everything else is in
// place: after the processors succeeded or their outputs were found present.
platform::runtime::Task<std::expected<bool, error::LoaderError>> install_from_installer_jar(
    InstallerJarInput in, launcher::LaunchSender sender);

// Fetches the entries with at most `concurrency` transfers, progress on the
// launch channel; a failure is an Io error with the download's text.
platform::runtime::Task<LoaderResultVoid> download_entries(std::vector<net::DownloadEntry> entries,
                                                           launcher::LauncherConfig config, std::uint32_t concurrency,
                                                           net::DownloaderOptions options,
                                                           launcher::LaunchSender sender);

// Writes `content` by a temporary name and a rename, on the blocking pool.
platform::runtime::Task<std::expected<void, error::LoaderError>> write_file_replacing(std::filesystem::path path,
                                                                                      std::string content);

}  // namespace corvane::loader
