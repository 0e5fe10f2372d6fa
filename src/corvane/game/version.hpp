// A game version's own document: its id and kind, asset index, downloads,
// libraries, main class, Java requirement, arguments and logging
// configuration, plus the "nativesList" flag that game preparation sets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/game/arguments.hpp"
#include "corvane/game/library.hpp"
#include "platform/error/error.hpp"
#include "platform/json/codec_fwd.hpp"

namespace corvane::game {

struct DownloadArtifact {
  std::string sha1;
  std::uint64_t size = 0;
  std::string url;
  friend bool operator==(const DownloadArtifact&, const DownloadArtifact&) = default;
};

struct VersionDownloads {
  DownloadArtifact client;
  std::optional<DownloadArtifact> server;
  std::optional<DownloadArtifact> client_mappings;
  std::optional<DownloadArtifact> server_mappings;
  friend bool operator==(const VersionDownloads&, const VersionDownloads&) = default;
};

struct AssetIndexRef {
  std::string id;
  std::string sha1;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> total_size;
  std::string url;
  friend bool operator==(const AssetIndexRef&, const AssetIndexRef&) = default;
};

struct JavaVersionInfo {
  std::optional<std::string> component;
  std::optional<std::uint32_t> major_version;
  friend bool operator==(const JavaVersionInfo&, const JavaVersionInfo&) = default;
};

// The logging configuration file a version publishes (an XML file for
// log4j2), fetched and checked like any game file.
struct LoggingFile {
  std::string id;
  std::string sha1;
  std::uint64_t size = 0;
  std::string url;
  friend bool operator==(const LoggingFile&, const LoggingFile&) = default;
};

// How the game is told to use that file: `argument` is one JVM argument
// whose "${path}" stands for the file's path on disk.
struct LoggingConfig {
  std::string argument;
  LoggingFile file;
  std::optional<std::string> type;
  friend bool operator==(const LoggingConfig&, const LoggingConfig&) = default;
};

// The document's "logging" object; loader profiles often give it empty.
struct VersionLogging {
  std::optional<LoggingConfig> client;
  friend bool operator==(const VersionLogging&, const VersionLogging&) = default;
};

struct MinecraftVersionJson {
  std::string id;
  std::string type;
  std::optional<std::string> assets;
  std::optional<AssetIndexRef> asset_index;
  std::optional<VersionDownloads> downloads;
  std::vector<Library> libraries;
  std::optional<std::string> main_class;
  std::optional<JavaVersionInfo> java_version;
  std::optional<std::string> minecraft_arguments;
  std::optional<Arguments> arguments;
  bool natives_list = false;
  std::optional<VersionLogging> logging;
  friend bool operator==(const MinecraftVersionJson&, const MinecraftVersionJson&) = default;
};

// The whole document (one JSON value, only white space around it).
platform::Result<MinecraftVersionJson> parse_minecraft_version_json(std::string_view bytes);
// Appends the compact form (no white space) to `out`.
void serialize_minecraft_version_json(const MinecraftVersionJson& v, std::string& out);

}  // namespace corvane::game

// The record at a decoder's or writer's position (documents that embed it).
TARNAVEL_JSON_DECLARE_CODEC(corvane::game::MinecraftVersionJson);
