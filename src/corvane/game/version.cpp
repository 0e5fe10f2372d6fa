/*
 * Maps a game version's document between JSON and the structs of version.hpp. Each Record
 * specialization ties JSON keys to struct members and marks which may be absent; the record for
 * the whole document builds on the smaller ones. Parsing and serializing both go through that one
 * description, so a changed field affects reading and writing together. The specializations have
 * to stay ahead of the codec macro, because C++ wants an explicit specialization declared before
 * the first use that would instantiate it.
 */
#include "corvane/game/version.hpp"

#include "corvane/game/codec_support.hpp"

using namespace corvane::game;

template <>
struct platform::json::Record<DownloadArtifact> {
  static constexpr std::string_view name = "DownloadArtifact";
  static constexpr auto fields = std::tuple{
      field("sha1", &DownloadArtifact::sha1),
      field("size", &DownloadArtifact::size),
      field("url", &DownloadArtifact::url),
  };
};

// "client" is the one download that must be present: collect_natives reads it without a further
// check as soon as the document has "downloads".
template <>
struct platform::json::Record<VersionDownloads> {
  static constexpr std::string_view name = "VersionDownloads";
  static constexpr auto fields = std::tuple{
      field("client", &VersionDownloads::client),
      field("server", &VersionDownloads::server).optional(),
      field("client_mappings", &VersionDownloads::client_mappings).optional(),
      field("server_mappings", &VersionDownloads::server_mappings).optional(),
  };
};

// The key and the member name may differ, as in "totalSize" and total_size; the string is what
// appears in the document, so renaming a member leaves the format unchanged.
template <>
struct platform::json::Record<AssetIndexRef> {
  static constexpr std::string_view name = "AssetIndexRef";
  static constexpr auto fields = std::tuple{
      field("id", &AssetIndexRef::id),     field("sha1", &AssetIndexRef::sha1),
      field("size", &AssetIndexRef::size), field("totalSize", &AssetIndexRef::total_size).optional(),
      field("url", &AssetIndexRef::url),
  };
};

// Both members are optional independently, so code that reads them has to handle a component
// without a major version and the reverse.
template <>
struct platform::json::Record<JavaVersionInfo> {
  static constexpr std::string_view name = "JavaVersionInfo";
  static constexpr auto fields = std::tuple{
      field("component", &JavaVersionInfo::component).optional(),
      field("majorVersion", &JavaVersionInfo::major_version).optional(),
  };
};

template <>
struct platform::json::Record<LoggingFile> {
  static constexpr std::string_view name = "LoggingFile";
  static constexpr auto fields = std::tuple{
      field("id", &LoggingFile::id),
      field("sha1", &LoggingFile::sha1),
      field("size", &LoggingFile::size),
      field("url", &LoggingFile::url),
  };
};

template <>
struct platform::json::Record<LoggingConfig> {
  static constexpr std::string_view name = "LoggingConfig";
  static constexpr auto fields = std::tuple{
      field("argument", &LoggingConfig::argument),
      field("file", &LoggingConfig::file),
      field("type", &LoggingConfig::type).optional(),
  };
};

// `client` is optional inside an object that is itself optional in the document struct, so code
// has to test both levels before using the configuration.
template <>
struct platform::json::Record<VersionLogging> {
  static constexpr std::string_view name = "VersionLogging";
  static constexpr auto fields = std::tuple{
      field("client", &VersionLogging::client).optional(),
  };
};

// "libraries", "nativesList" and "logging" take their defaults once an array form has
// ended; every other position must be given.
template <>
struct platform::json::Record<MinecraftVersionJson> {
  static constexpr std::string_view name = "MinecraftVersionJson";
  static constexpr auto fields = std::tuple{
      field("id", &MinecraftVersionJson::id),
      field("type", &MinecraftVersionJson::type),
      field("assets", &MinecraftVersionJson::assets).optional(),
      field("assetIndex", &MinecraftVersionJson::asset_index).optional(),
      field("downloads", &MinecraftVersionJson::downloads).optional(),
      field("libraries", &MinecraftVersionJson::libraries).defaulted(),
      field("mainClass", &MinecraftVersionJson::main_class).optional(),
      field("javaVersion", &MinecraftVersionJson::java_version).optional(),
      field("minecraftArguments", &MinecraftVersionJson::minecraft_arguments).optional(),
      field("arguments", &MinecraftVersionJson::arguments).optional(),
      field("nativesList", &MinecraftVersionJson::natives_list).defaulted(),
      field("logging", &MinecraftVersionJson::logging).defaulted(),
  };
};

// Supplies the codec that version.hpp declares, which lets other sources embed this document
// without seeing the records above.
TARNAVEL_JSON_RECORD_CODEC(corvane::game::MinecraftVersionJson)

namespace corvane::game {

platform::Result<MinecraftVersionJson> parse_minecraft_version_json(std::string_view bytes) {
  return platform::json::decode<MinecraftVersionJson>(bytes);
}

// The text is produced from the struct alone, so a key of the source document that no member holds
// does not come back out. Text already in `out` is kept.
void serialize_minecraft_version_json(const MinecraftVersionJson& v, std::string& out) {
  platform::json::Writer w(game_write_options(platform::json::Style::compact));
  platform::json::Codec<MinecraftVersionJson>::write(w, v);
  out += w.str();
}

}  // namespace corvane::game
