/*
 * Gives an opened modpack its JSON form in two tables: the metadata record, and the descriptor
 * that nests it under "meta" beside the archive path, the override folders and the file list. The
 * entries of "files" go through the codec of PackFile.
 */
#include "app/args/pack_descriptor.hpp"

#include "platform/json/json.hpp"

using tarnavel::app::args::PackDescriptor;
using tarnavel::app::args::PackMeta;

// Both records also read from an array of exactly their values in key order.
template <>
struct platform::json::Record<PackMeta> {
  static constexpr std::string_view name = "PackMeta";
  // Optional rows keep their place in the array form: it has ten values here, the last one for the
  // icon even when the pack has none.
  static constexpr auto fields = std::tuple{
      field("source", &PackMeta::source),
      field("sourceId", &PackMeta::source_id),
      field("name", &PackMeta::name),
      field("version", &PackMeta::version),
      field("author", &PackMeta::author),
      field("summary", &PackMeta::summary),
      field("mcVersion", &PackMeta::mc_version),
      field("loader", &PackMeta::loader),
      field("loaderVersion", &PackMeta::loader_version),
      field("iconUrl", &PackMeta::icon_url).optional(),
  };
};
TARNAVEL_JSON_RECORD_CODEC(PackMeta)
TARNAVEL_JSON_RECORD_SHAPE(PackMeta)

template <>
struct platform::json::Record<PackDescriptor> {
  static constexpr std::string_view name = "PackDescriptor";
  // A pack without server parts may leave out both server keys, while overridesRoot has to be
  // given even when it is empty.
  static constexpr auto fields = std::tuple{
      field("meta", &PackDescriptor::meta),
      field("archivePath", &PackDescriptor::archive_path),
      field("overridesRoot", &PackDescriptor::overrides_root),
      field("serverOverridesRoot", &PackDescriptor::server_overrides_root).optional(),
      field("serverPackUrl", &PackDescriptor::server_pack_url).optional(),
      field("files", &PackDescriptor::files),
  };
};
TARNAVEL_JSON_RECORD_CODEC(PackDescriptor)
TARNAVEL_JSON_RECORD_SHAPE(PackDescriptor)
