/*
 * Describes the Java runtime records to the JSON codec and answers two questions about the decoded
 * data. A runtime index is parsed first and searched with find_java_runtimes for a platform and
 * component; a runtime's own manifest is parsed separately, and its paths can be tested with
 * is_java_executable_path. JavaInfo gets an exported codec because it is embedded in a larger
 * document.
 */
#include "corvane/game/java.hpp"

#include <algorithm>

#include "corvane/game/codec_support.hpp"

using namespace corvane::game;

template <>
struct platform::json::Record<JavaVersionName> {
  static constexpr std::string_view name = "JavaVersionName";
  static constexpr auto fields = std::tuple{field("name", &JavaVersionName::name)};
};

template <>
struct platform::json::Record<JavaManifestRef> {
  static constexpr std::string_view name = "JavaManifestRef";
  static constexpr auto fields = std::tuple{field("url", &JavaManifestRef::url)};
};

// Both members are optional, so an entry without a manifest still decodes and users must test for
// it before reading the URL.
template <>
struct platform::json::Record<JavaVersionManifest> {
  static constexpr std::string_view name = "JavaVersionManifest";
  static constexpr auto fields = std::tuple{
      field("version", &JavaVersionManifest::version).optional(),
      field("manifest", &JavaVersionManifest::manifest).optional(),
  };
};

template <>
struct platform::json::Record<JavaRawDownload> {
  static constexpr std::string_view name = "JavaRawDownload";
  static constexpr auto fields = std::tuple{
      field("url", &JavaRawDownload::url),
      field("sha1", &JavaRawDownload::sha1),
      field("size", &JavaRawDownload::size),
  };
};

// Either form of the download may be absent. One that is present needs its URL, digest and size.
template <>
struct platform::json::Record<JavaFileDownloads> {
  static constexpr std::string_view name = "JavaFileDownloads";
  static constexpr auto fields = std::tuple{
      field("raw", &JavaFileDownloads::raw).optional(),
      field("lzma", &JavaFileDownloads::lzma).optional(),
  };
};

// The type is kept as free text and is not checked against a list of known types here. An entry
// may come without downloads.
template <>
struct platform::json::Record<JavaManifestFile> {
  static constexpr std::string_view name = "JavaManifestFile";
  static constexpr auto fields = std::tuple{
      field("type", &JavaManifestFile::type),
      field("downloads", &JavaManifestFile::downloads).optional(),
      field("executable", &JavaManifestFile::executable).optional(),
  };
};

template <>
struct platform::json::Record<JavaManifestData> {
  static constexpr std::string_view name = "JavaManifestData";
  static constexpr auto fields = std::tuple{field("files", &JavaManifestData::files)};
};

// Only the path is required.
template <>
struct platform::json::Record<JavaFileItem> {
  static constexpr std::string_view name = "JavaFileItem";
  static constexpr auto fields = std::tuple{
      field("path", &JavaFileItem::path),
      field("executable", &JavaFileItem::executable).optional(),
      field("sha1", &JavaFileItem::sha1).optional(),
      field("size", &JavaFileItem::size).optional(),
      field("url", &JavaFileItem::url).optional(),
      field("type", &JavaFileItem::type).optional(),
  };
};

template <>
struct platform::json::Record<JavaInfo> {
  static constexpr std::string_view name = "JavaInfo";
  static constexpr auto fields = std::tuple{
      field("files", &JavaInfo::files),
      field("path", &JavaInfo::path),
  };
};

// Defines the codec declared in the header, and has to follow the Record specializations it builds
// on.
TARNAVEL_JSON_RECORD_CODEC(corvane::game::JavaInfo)

namespace corvane::game {

platform::Result<JavaRuntimeIndex> parse_java_runtime_index(std::string_view text) {
  return platform::json::decode<JavaRuntimeIndex>(text);
}

platform::Result<JavaManifestData> parse_java_manifest_data(std::string_view text) {
  return platform::json::decode<JavaManifestData>(text);
}

// The pointer refers into `index`, so it must not outlive the index or be kept across changes to
// it. A component listed with no runtimes gives a pointer to an empty vector, not nullptr, so
// check for that before taking the first one.
const std::vector<JavaVersionManifest>* find_java_runtimes(const JavaRuntimeIndex& index, const GamePlatform& platform,
                                                           std::string_view component) {
  const auto* components = index.find(platform.runtime_index_key);
  return components ? components->find(component) : nullptr;
}

// Looks at the last two path parts only: "a/b/bin/java" splits into the file "java" and the parent
// "bin". A bare "java" has no parent folder and is refused.
bool is_java_executable_path(std::string_view relative_path, const GamePlatform& platform) {
  std::size_t slash = relative_path.rfind('/');
  if (slash == std::string_view::npos) return false;
  std::string_view file = relative_path.substr(slash + 1);
  std::string_view parent = relative_path.substr(0, slash);
  std::size_t up = parent.rfind('/');
  // With no further slash, as in "bin/java", the parent is already a single folder name. Cutting
  // at the slash makes the test cover the whole name, so "xbin/java" does not match.
  if (up != std::string_view::npos) parent = parent.substr(up + 1);
  return parent == "bin" &&
         std::ranges::find(platform.java_executable_names, file) != platform.java_executable_names.end();
}

}  // namespace corvane::game
