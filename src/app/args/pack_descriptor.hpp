// An opened modpack as the page holds it and hands it back to the install,
// scan and deploy commands: its metadata, its archive on disk, the archive's
// override folders and the files to download.
#pragma once

#include "app/args/pack_file.hpp"
#include "app/pack_source.hpp"
#include "platform/json/codec_fwd.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarnavel::app::args {

struct PackMeta {
  PackSource source = PackSource::modrinth;
  std::string source_id;  // empty for a pack opened from disk
  std::string name;
  std::string version;
  std::string author;
  std::string summary;
  std::string mc_version;
  std::string loader;
  std::string loader_version;
  std::optional<std::string> icon_url;

  friend bool operator==(const PackMeta&, const PackMeta&) = default;
};

struct PackDescriptor {
  PackMeta meta;
  std::string archive_path;
  std::string overrides_root;  // may be empty: selects nothing
  std::optional<std::string> server_overrides_root;
  std::optional<std::string> server_pack_url;
  std::vector<PackFile> files;

  friend bool operator==(const PackDescriptor&, const PackDescriptor&) = default;
};

}  // namespace tarnavel::app::args

TARNAVEL_JSON_DECLARE_CODEC(tarnavel::app::args::PackMeta);
TARNAVEL_JSON_DECLARE_CODEC(tarnavel::app::args::PackDescriptor);
