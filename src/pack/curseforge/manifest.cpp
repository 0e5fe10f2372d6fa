/*
 * Maps the JSON of a pack manifest onto its structs and turns the result into the forms the
 * installer works with. The records bind JSON keys to struct members, and decoding the outermost
 * one decodes the nested ones through their own codecs. File references become pending pack files
 * that carry only the two catalogue numbers, packed into the path for parse_file_ref to take apart
 * later. Class ids arrive separately, from a project lookup, and are gathered into a map owned by
 * the caller.
 */
#include "pack/curseforge/manifest.hpp"

#include "platform/json/json.hpp"

using namespace tarnavel::pack::curseforge;

template <>
struct platform::json::Record<CfLoader> {
  static constexpr std::string_view name = "CfLoader";
  static constexpr auto fields = std::tuple{
      field("id", &CfLoader::id),
      field("primary", &CfLoader::primary).defaulted(),
  };
};
TARNAVEL_JSON_RECORD_CODEC(CfLoader)

template <>
struct platform::json::Record<CfMinecraft> {
  static constexpr std::string_view name = "CfMinecraft";
  static constexpr auto fields = std::tuple{
      field("version", &CfMinecraft::version),
      field("modLoaders", &CfMinecraft::mod_loaders).defaulted(),
  };
};
TARNAVEL_JSON_RECORD_CODEC(CfMinecraft)

template <>
struct platform::json::Record<CfFileRef> {
  static constexpr std::string_view name = "CfFileRef";
  // Both numbers are accepted under two spellings, with "ID" or "Id" at the end.
  static constexpr auto fields = std::tuple{
      field("projectID", &CfFileRef::project_id).also("projectId"),
      field("fileID", &CfFileRef::file_id).also("fileId"),
      field("required", &CfFileRef::required).defaulted(),
  };
};
TARNAVEL_JSON_RECORD_CODEC(CfFileRef)

template <>
struct platform::json::Record<CfManifest> {
  static constexpr std::string_view name = "CfManifest";
  static constexpr auto fields = std::tuple{
      field("name", &CfManifest::name),
      field("version", &CfManifest::version).defaulted(),
      field("author", &CfManifest::author).defaulted(),
      field("minecraft", &CfManifest::minecraft),
      field("files", &CfManifest::files).defaulted(),
      field("overrides", &CfManifest::overrides).defaulted(),
  };
};
TARNAVEL_JSON_RECORD_CODEC(CfManifest)

namespace tarnavel::pack::curseforge {

platform::Result<CfManifest> deserialize_cf_manifest(std::string_view text) {
  return platform::json::decode<CfManifest>(text);
}

std::vector<app::args::PackFile> cf_file_refs_to_pack_files(std::vector<CfFileRef> refs) {
  std::vector<app::args::PackFile> files;
  files.reserve(refs.size());
  for (const auto& r : refs) {
    app::args::PackFile f;
    // Project 238222 and file 4567 give "238222.4567". It is a reference and no real path until
    // resolve_curseforge_files replaces it with a folder and file name.
    f.path = std::to_string(r.project_id) + "." + std::to_string(r.file_id);
    f.required = r.required;
    f.needs_resolve = true;
    files.push_back(std::move(f));
  }
  return files;
}

// Adds to `classes` without clearing it, so entries from earlier calls stay unless a project turns
// up again.
void collect_cf_class_ids(std::vector<platform::json::Value> elements, CfClassIds& classes) {
  for (const auto& e : elements) {
    const auto* id = e.find("id");
    const auto* class_id = e.find("classId");
    if (!id || !class_id) continue;
    auto project = id->as_u64();
    auto klass = class_id->as_u64();
    if (project && klass) classes.insert_or_assign(*project, *klass);
  }
}

}  // namespace tarnavel::pack::curseforge
