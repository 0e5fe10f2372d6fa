// Java runtime records: the vendor's runtime index and per-runtime file
// manifests (read only), and JavaInfo / JavaFileItem, the record of the
// runtime that preparation settled on (written into the game data).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/game/ordered_map.hpp"
#include "corvane/game/platform.hpp"
#include "platform/error/error.hpp"
#include "platform/json/codec_fwd.hpp"

namespace corvane::game {

struct JavaVersionName {
  std::string name;
  friend bool operator==(const JavaVersionName&, const JavaVersionName&) = default;
};

struct JavaManifestRef {
  std::string url;
  friend bool operator==(const JavaManifestRef&, const JavaManifestRef&) = default;
};

struct JavaVersionManifest {
  std::optional<JavaVersionName> version;
  std::optional<JavaManifestRef> manifest;
  friend bool operator==(const JavaVersionManifest&, const JavaVersionManifest&) = default;
};

// Platform key -> component name -> runtimes (first one is used).
using JavaRuntimeIndex = OrderedMap<OrderedMap<std::vector<JavaVersionManifest>>>;

struct JavaRawDownload {
  std::string url;
  std::string sha1;
  std::uint64_t size = 0;
  friend bool operator==(const JavaRawDownload&, const JavaRawDownload&) = default;
};

struct JavaFileDownloads {
  std::optional<JavaRawDownload> raw;
  std::optional<JavaRawDownload> lzma;
  friend bool operator==(const JavaFileDownloads&, const JavaFileDownloads&) = default;
};

struct JavaManifestFile {
  std::string type;
  std::optional<JavaFileDownloads> downloads;
  std::optional<bool> executable;
  friend bool operator==(const JavaManifestFile&, const JavaManifestFile&) = default;
};

struct JavaManifestData {
  // Path relative to the runtime's home ("/"-separated) -> the entry.
  OrderedMap<JavaManifestFile> files;
  friend bool operator==(const JavaManifestData&, const JavaManifestData&) = default;
};

struct JavaFileItem {
  std::string path;
  std::optional<bool> executable;
  std::optional<std::string> sha1;
  std::optional<std::uint64_t> size;
  std::optional<std::string> url;
  std::optional<std::string> type;
  friend bool operator==(const JavaFileItem&, const JavaFileItem&) = default;
};

struct JavaInfo {
  std::vector<JavaFileItem> files;
  std::string path;
  friend bool operator==(const JavaInfo&, const JavaInfo&) = default;
};

platform::Result<JavaRuntimeIndex> parse_java_runtime_index(std::string_view text);
platform::Result<JavaManifestData> parse_java_manifest_data(std::string_view text);

// The runtimes listed for the platform's index key and `component`, or
// nullptr when either key is missing.
const std::vector<JavaVersionManifest>* find_java_runtimes(const JavaRuntimeIndex& index, const GamePlatform& platform,
                                                           std::string_view component);

// Whether a manifest path names the platform's Java executable: its file name
// is one of the platform's executable names and its parent folder is "bin".
bool is_java_executable_path(std::string_view relative_path, const GamePlatform& platform);

}  // namespace corvane::game

// JavaInfo at a decoder's or writer's position (inside the game data).
TARNAVEL_JSON_DECLARE_CODEC(corvane::game::JavaInfo);
