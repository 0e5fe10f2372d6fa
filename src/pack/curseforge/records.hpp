// The records of CurseForge API (version 1) answers: search hits, file
// lookups and file listings, and the digests of a file.
#pragma once

#include "platform/json/codec_fwd.hpp"
#include "platform/json/value.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnavel::pack::curseforge {

struct CfHit {
  std::uint64_t id = 0;
  std::string slug;
  std::string name;
  std::optional<std::string> summary;
  std::vector<platform::json::Value> authors;  // as received
  std::optional<platform::json::Value> logo;   // as received
  // Read from "downloadCount" leniently: a fraction is truncated, anything
  // that is no non-negative number reads as 0.
  std::uint64_t download_count = 0;
};

struct CfHash {
  std::uint8_t algo = 0;  // 1 is SHA-1
  std::string value;
};

struct CfFileInfo {
  std::uint64_t id = 0;
  std::uint64_t mod_id = 0;
  std::string file_name;
  std::optional<std::string> download_url;  // none: distribution disabled
  std::uint64_t file_length = 0;
  std::vector<CfHash> hashes;
  bool is_server_pack = false;
  std::optional<std::uint64_t> server_pack_file_id;
};

struct CfVer {
  std::uint64_t id = 0;
  std::string display_name;
  std::string file_name;
  std::vector<std::string> game_versions;
  bool is_server_pack = false;
  std::uint8_t release_type = 0;  // 1 release, 2 beta, else alpha
  std::string file_date;
  std::uint64_t file_length = 0;
};

// The SHA-1 of a file: the value of its first algorithm-1 hash, as given.
std::optional<std::string> cf_sha1(const std::vector<CfHash>& hashes);

}  // namespace tarnavel::pack::curseforge

TARNAVEL_JSON_DECLARE_CODEC(tarnavel::pack::curseforge::CfHit);
TARNAVEL_JSON_DECLARE_CODEC(tarnavel::pack::curseforge::CfHash);
TARNAVEL_JSON_DECLARE_CODEC(tarnavel::pack::curseforge::CfFileInfo);
TARNAVEL_JSON_DECLARE_CODEC(tarnavel::pack::curseforge::CfVer);
