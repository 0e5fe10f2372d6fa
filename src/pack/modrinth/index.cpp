/*
 * Maps the JSON of a pack index onto the Mr structs. Each struct has a field table followed by a
 * codec macro, the counterpart of the declaration in index.hpp. The tables stand inner types
 * first: hashes and env before the file entry, the file entry before the index. Decoding starts at
 * the index and reaches the others through its files.
 */
#include "pack/modrinth/index.hpp"

#include "platform/json/json.hpp"

using namespace tarnavel::pack::modrinth;

template <>
struct platform::json::Record<MrHashes> {
  static constexpr std::string_view name = "MrHashes";
  static constexpr auto fields = std::tuple{
      field("sha1", &MrHashes::sha1).defaulted(),
      field("sha512", &MrHashes::sha512).defaulted(),
  };
};
TARNAVEL_JSON_RECORD_CODEC(MrHashes)

template <>
struct platform::json::Record<MrEnv> {
  static constexpr std::string_view name = "MrEnv";
  static constexpr auto fields = std::tuple{
      field("client", &MrEnv::client).defaulted(),
      field("server", &MrEnv::server).defaulted(),
  };
};
TARNAVEL_JSON_RECORD_CODEC(MrEnv)

template <>
struct platform::json::Record<MrFile> {
  // Only path carries no defaulted mark. Since env is an optional around two more optionals, an
  // entry with no env stays distinct from one whose client and server are both unset.
  static constexpr std::string_view name = "MrFile";
  static constexpr auto fields = std::tuple{
      field("path", &MrFile::path),
      field("hashes", &MrFile::hashes).defaulted(),
      field("env", &MrFile::env).defaulted(),
      field("downloads", &MrFile::downloads).defaulted(),
      field("fileSize", &MrFile::file_size).defaulted(),
  };
};
TARNAVEL_JSON_RECORD_CODEC(MrFile)

template <>
struct platform::json::Record<MrIndex> {
  static constexpr std::string_view name = "MrIndex";
  static constexpr auto fields = std::tuple{
      field("name", &MrIndex::name),
      field("versionId", &MrIndex::version_id),
      field("summary", &MrIndex::summary).defaulted(),
      field("files", &MrIndex::files).defaulted(),
      field("dependencies", &MrIndex::dependencies).defaulted(),
  };
};
TARNAVEL_JSON_RECORD_CODEC(MrIndex)

namespace tarnavel::pack::modrinth {

platform::Result<MrIndex> decode_mr_index(std::string_view text) { return platform::json::decode<MrIndex>(text); }

}  // namespace tarnavel::pack::modrinth
