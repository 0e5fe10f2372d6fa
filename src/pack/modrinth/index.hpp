// The index a Modrinth pack archive carries as "modrinth.index.json": the
// pack's name and version, the files to download and the versions of the
// game and loaders it depends on.
#pragma once

#include "app/args/pack_file.hpp"
#include "platform/error/error.hpp"
#include "platform/json/codec_fwd.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnavel::pack::modrinth {

struct MrHashes {
  std::optional<std::string> sha1;
  std::optional<std::string> sha512;
};

struct MrEnv {
  std::optional<app::args::EnvSupport> client;
  std::optional<app::args::EnvSupport> server;
};

struct MrFile {
  std::string path;  // as the index gives it, unchecked
  MrHashes hashes;
  std::optional<MrEnv> env;
  std::vector<std::string> downloads;
  std::uint64_t file_size = 0;
};

struct MrIndex {
  std::string name;
  std::string version_id;
  std::optional<std::string> summary;
  std::vector<MrFile> files;
  // Dependency name ("minecraft", "fabric-loader", ...) to version text.
  std::map<std::string, std::string> dependencies;
};

// The whole entry; a byte-order mark in front fails like any other byte
// that cannot start a value.
platform::Result<MrIndex> decode_mr_index(std::string_view text);

}  // namespace tarnavel::pack::modrinth

TARNAVEL_JSON_DECLARE_CODEC(tarnavel::pack::modrinth::MrHashes);
TARNAVEL_JSON_DECLARE_CODEC(tarnavel::pack::modrinth::MrEnv);
TARNAVEL_JSON_DECLARE_CODEC(tarnavel::pack::modrinth::MrFile);
TARNAVEL_JSON_DECLARE_CODEC(tarnavel::pack::modrinth::MrIndex);
