// A game server's manifest as its host publishes it: how to join the server
// (address, port, game version and mod loader) and every file a client
// installs first. The program only reads manifests; the writer gives the
// normalised form the front end receives (keys in declared order, every key
// present, defaults filled in, unknown keys gone).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/json/codec_fwd.hpp"

namespace tarnavel::sync {

struct ModLoader {
  std::string type;  // the loader's name as the host writes it; never checked here
  std::string version;

  friend bool operator==(const ModLoader&, const ModLoader&) = default;
};

struct MinecraftInfo {
  std::string version;
  ModLoader loader;

  friend bool operator==(const MinecraftInfo&, const MinecraftInfo&) = default;
};

struct ManifestEntry {
  std::string id;
  std::string name;
  std::string filename;  // below the category's folder; may name subfolders
  std::string url;
  std::string sha1;       // hexadecimal as the host wrote it
  std::int64_t size = 0;  // as the host states it; not checked
  std::string side;       // "server" marks a file clients leave out
  std::string category;   // "root" or a folder name
  bool required = false;

  friend bool operator==(const ManifestEntry&, const ManifestEntry&) = default;
};

struct ServerManifest {
  std::string id;  // absent: empty
  std::string name;
  std::optional<std::string> description;
  std::string address;
  std::int64_t port = 0;  // range not checked
  std::optional<std::string> icon;
  std::optional<std::string> banner;
  std::int64_t manifest_version = 0;  // absent: 0
  MinecraftInfo minecraft;
  std::vector<ManifestEntry> files;

  friend bool operator==(const ServerManifest&, const ServerManifest&) = default;
};

// Reads one whole manifest document (white space may surround it). Any error,
// also inside one entry, fails the whole read; messages end with the
// position in the document.
platform::Result<ServerManifest> deserialize_server_manifest(std::string_view text);

// Compact JSON, keys in declared order, absent optional texts as null.
std::string serialize_server_manifest(const ServerManifest& manifest);

}  // namespace tarnavel::sync

TARNAVEL_JSON_DECLARE_CODEC(tarnavel::sync::ServerManifest);
