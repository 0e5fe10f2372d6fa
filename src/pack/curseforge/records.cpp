/*
 * Describes to the JSON decoder how search hits, file lookups, file listings and their hashes are
 * read into structs. Each record ties JSON keys to members, and the file lookup record reads its
 * hashes through the hash record's codec. One field, the download count, replaces the usual number
 * decoding with a lenient one, so an odd count does not cost the whole answer. The SHA-1 lookup at
 * the end works on the hashes once they are decoded.
 */
#include "pack/curseforge/records.hpp"

#include "platform/json/json.hpp"

#include <cmath>

using namespace tarnavel::pack::curseforge;

namespace {

// A count that never fails a decode: a non-negative integer as it is, a
// non-negative fraction truncated, anything else (null, a negative number,
// a string, ...) 0.
struct LenientCount {
  // Returns false only when no JSON value can be read at all; a value of the wrong kind still
  // succeeds, with 0.
  static bool decode(platform::json::Decoder& d, std::uint64_t& out) {
    platform::json::Value v;
    if (!d.read_value(v)) return false;
    // Set before the cases below, so that a kind neither of them handles leaves 0 and not the old
    // content of `out`.
    out = 0;
    if (auto u = v.as_u64()) {
      out = *u;
    } else if (v.kind() == platform::json::Value::Kind::f64) {
      double f = *v.as_f64();
      // The upper bound is 2^64, the first double that no longer fits; casting it or anything
      // larger would be undefined behaviour. 12.7 gives 12, while -3.5 and 2^64 both stay 0.
      if (f >= 0 && f < 18446744073709551616.0) out = static_cast<std::uint64_t>(f);
    }
    return true;
  }
  static void write(platform::json::Writer& w, std::uint64_t v) { w.unsigned_integer(v); }
};

}  // namespace

template <>
struct platform::json::Record<CfHit> {
  static constexpr std::string_view name = "CfHit";
  static constexpr auto fields = std::tuple{
      field("id", &CfHit::id),
      field("slug", &CfHit::slug),
      field("name", &CfHit::name),
      field("summary", &CfHit::summary).optional(),
      field("authors", &CfHit::authors).defaulted(),
      field("logo", &CfHit::logo).optional(),
      field("downloadCount", &CfHit::download_count).defaulted().with<LenientCount>(),
  };
};
TARNAVEL_JSON_RECORD_CODEC(CfHit)

template <>
struct platform::json::Record<CfHash> {
  static constexpr std::string_view name = "CfHash";
  static constexpr auto fields = std::tuple{
      field("algo", &CfHash::algo),
      field("value", &CfHash::value),
  };
};
TARNAVEL_JSON_RECORD_CODEC(CfHash)

template <>
struct platform::json::Record<CfFileInfo> {
  static constexpr std::string_view name = "CfFileInfo";
  static constexpr auto fields = std::tuple{
      field("id", &CfFileInfo::id),
      field("modId", &CfFileInfo::mod_id),
      field("fileName", &CfFileInfo::file_name),
      field("downloadUrl", &CfFileInfo::download_url).optional(),
      field("fileLength", &CfFileInfo::file_length).defaulted(),
      field("hashes", &CfFileInfo::hashes).defaulted(),
      field("isServerPack", &CfFileInfo::is_server_pack).defaulted(),
      field("serverPackFileId", &CfFileInfo::server_pack_file_id).defaulted(),
  };
};
TARNAVEL_JSON_RECORD_CODEC(CfFileInfo)

template <>
struct platform::json::Record<CfVer> {
  static constexpr std::string_view name = "CfVer";
  static constexpr auto fields = std::tuple{
      field("id", &CfVer::id),
      field("displayName", &CfVer::display_name),
      field("fileName", &CfVer::file_name),
      field("gameVersions", &CfVer::game_versions).defaulted(),
      field("isServerPack", &CfVer::is_server_pack).defaulted(),
      field("releaseType", &CfVer::release_type).defaulted(),
      field("fileDate", &CfVer::file_date),
      field("fileLength", &CfVer::file_length).defaulted(),
  };
};
TARNAVEL_JSON_RECORD_CODEC(CfVer)

namespace tarnavel::pack::curseforge {

// With hashes of algorithms 2 and 1 in that order, the second one's value is returned. Without an
// algorithm-1 hash the result is none, and the resolved file then carries no SHA-1.
std::optional<std::string> cf_sha1(const std::vector<CfHash>& hashes) {
  for (const auto& h : hashes)
    if (h.algo == 1) return h.value;
  return std::nullopt;
}

}  // namespace tarnavel::pack::curseforge
