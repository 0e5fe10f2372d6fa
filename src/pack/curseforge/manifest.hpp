// The "manifest.json" of a CurseForge pack archive: name, version, author,
// game version and loaders, the catalogue files as (project, file) numbers
// and the overrides folder. Only read, never written.
#pragma once

#include "app/args/pack_file.hpp"
#include "platform/error/error.hpp"
#include "platform/json/codec_fwd.hpp"
#include "platform/json/value.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnavel::pack::curseforge {

struct CfLoader {
  std::string id;  // "forge-47.2.0": loader, hyphen, version
  bool primary = false;
};

struct CfMinecraft {
  std::string version;
  std::vector<CfLoader> mod_loaders;
};

struct CfFileRef {
  std::uint64_t project_id = 0;
  std::uint64_t file_id = 0;
  bool required = true;
};

struct CfManifest {
  std::string name;
  std::optional<std::string> version;
  std::optional<std::string> author;
  CfMinecraft minecraft;
  std::vector<CfFileRef> files;
  std::optional<std::string> overrides;  // none: "overrides"
};

platform::Result<CfManifest> deserialize_cf_manifest(std::string_view text);

// One pending file per reference, in order: path "project.file", no hashes,
// size 0, no URLs, both sides required, `needsResolve` set.
std::vector<app::args::PackFile> cf_file_refs_to_pack_files(std::vector<CfFileRef> refs);

// Project id to class id from the elements of a project lookup's "data":
// objects whose "id" and "classId" are both plain non-negative integers;
// anything else is skipped. A later element for a project replaces an earlier.
using CfClassIds = std::unordered_map<std::uint64_t, std::uint64_t>;
void collect_cf_class_ids(std::vector<platform::json::Value> elements, CfClassIds& classes);

}  // namespace tarnavel::pack::curseforge

TARNAVEL_JSON_DECLARE_CODEC(tarnavel::pack::curseforge::CfLoader);
TARNAVEL_JSON_DECLARE_CODEC(tarnavel::pack::curseforge::CfMinecraft);
TARNAVEL_JSON_DECLARE_CODEC(tarnavel::pack::curseforge::CfFileRef);
TARNAVEL_JSON_DECLARE_CODEC(tarnavel::pack::curseforge::CfManifest);
