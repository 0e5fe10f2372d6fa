/*
 * Turns a version document into the files the game needs and builds the class path arguments that
 * start it. collect_natives walks the libraries for one platform and lists a download for each
 * usable one, then the client jar and the version's own JSON text. dedupe_classpath takes such a
 * list, keeps the jars, groups them by artifact and classifier, and joins the highest version of
 * each group with the platform's separator. The version helpers serve that choice, trying strict
 * semantic versions first and a looser numeric comparison otherwise.
 */
#include "corvane/launcher/classpath.hpp"

#include <charconv>
#include <cstdint>
#include <unordered_map>

#include <fmt/format.h>

#include "corvane/game/rules.hpp"
#include "corvane/launcher/remote_path.hpp"
#include "platform/archive/paths.hpp"

namespace corvane::launcher {
namespace fs = std::filesystem;
using game::AssetItem;
using game::DownloadFile;

namespace {

constexpr std::string_view kLibraryPathPrefix = "-Djava.library.path=${natives_directory}";

// The id becomes both a folder name below "versions" and a file name, so it has to be a single
// path segment. collect_natives runs this before it builds a path from the id.
platform::Result<void> check_version_id(std::string_view id) {
  if (is_safe_path_segment(id)) return {};
  return platform::fail(fmt::format("version id \"{}\" is not a plain folder name", id));
}

// --- semantic versions -------------------------------------------------

struct SemVer {
  // `pre` and `build` hold views into the parsed text, which must outlive the SemVer.
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string_view> pre;
  std::vector<std::string_view> build;
};

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Digits too large for 64 bits give no value instead of wrapping around, since from_chars reports
// them as out of range.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (!all_digits(s)) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Empty pieces are kept: "1..2" gives "1", "" and "2", and an empty text gives one empty piece.
// The validation of identifiers relies on seeing them.
std::vector<std::string_view> split(std::string_view s, std::string_view seps) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = s.find_first_of(seps, start);
    if (end == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
}

// The flag is set for pre-release identifiers, where "01" is refused, and clear for build
// identifiers, where it is accepted.
bool valid_identifiers(const std::vector<std::string_view>& ids, bool numeric_no_leading_zero) {
  for (std::string_view id : ids) {
    if (id.empty()) return false;
    for (char c : id)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    if (numeric_no_leading_zero && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
  }
  return true;
}

std::optional<SemVer> parse_semver(std::string_view s) {
  SemVer v;
  // The build part is cut off before looking for a dash because it may contain dashes itself.
  // "1.2.3-rc.1+b-7" gives build "b-7", then pre-release "rc" and "1", then the core 1, 2, 3.
  std::size_t plus = s.find('+');
  if (plus != std::string_view::npos) {
    v.build = split(s.substr(plus + 1), ".");
    if (!valid_identifiers(v.build, false)) return std::nullopt;
    s = s.substr(0, plus);
  }
  std::size_t dash = s.find('-');
  if (dash != std::string_view::npos) {
    v.pre = split(s.substr(dash + 1), ".");
    if (!valid_identifiers(v.pre, true)) return std::nullopt;
    s = s.substr(0, dash);
  }
  std::vector<std::string_view> core = split(s, ".");
  if (core.size() != 3) return std::nullopt;
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    // A lone "0" passes, while "1.02.0" is not a semantic version and falls to the numeric
    // comparison.
    if (core[i].size() > 1 && core[i][0] == '0') return std::nullopt;
    auto n = parse_number(core[i]);
    if (!n) return std::nullopt;
    *fields[i] = *n;
  }
  return v;
}

template <class T>
int three_way(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Dot-separated identifiers: numeric ones below alphanumeric ones, numeric
// ones by value, others by bytes; a list that ends first is smaller.
int compare_identifiers(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool an = all_digits(a[i]), bn = all_digits(b[i]);
    int c;
    if (an && bn) {
      c = three_way(a[i].size(), b[i].size());  // no leading zeros: longer is larger
      // Digit strings of equal length order by bytes just as by value, so no conversion is needed
      // and long numbers cannot overflow.
      if (c == 0) c = three_way(a[i], b[i]);
    } else if (an != bn) {
      c = an ? -1 : 1;
    } else {
      c = three_way(a[i], b[i]);
    }
    if (c != 0) return c;
  }
  return three_way(a.size(), b.size());
}

int compare_semver(const SemVer& a, const SemVer& b) {
  if (int c = three_way(a.major, b.major)) return c;
  if (int c = three_way(a.minor, b.minor)) return c;
  if (int c = three_way(a.patch, b.patch)) return c;
  // A release ranks above its pre-releases.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (int c = compare_identifiers(a.pre, b.pre)) return c;
  // Semantic versioning ignores build data in precedence; here it breaks ties, so "1.0.0+2" ranks
  // above "1.0.0+1".
  return compare_identifiers(a.build, b.build);
}

std::vector<std::uint64_t> numeric_pieces(std::string_view s) {
  std::vector<std::uint64_t> out;
  // A piece that is no number, or too large, counts as 0, so "2.0-beta9" becomes 2, 0, 0.
  for (std::string_view piece : split(s, ".-")) out.push_back(parse_number(piece).value_or(0));
  return out;
}

// --- class path keys -----------------------------------------------------

struct KeyVersion {
  std::string key;
  std::string version;
};

// Reads the artifact and version from the folders of a Maven layout.
// ".../lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar" gives key "lwjgl-natives-linux" and version
// "3.3.1", so a classifier jar does not compete with the plain jar, whose key is "lwjgl".
KeyVersion key_of(const std::string& path_str) {
  fs::path p(path_str);
  std::vector<std::string> parts;
  for (const fs::path& c : p) parts.push_back(c.string());
  // Too short for that layout: the whole path is the key, so only an identical path can collide
  // with it.
  if (parts.size() < 3) return {path_str, ""};
  std::string version = parts[parts.size() - 2];
  const std::string& artifact = parts[parts.size() - 3];
  std::string stem = p.stem().string();
  std::string prefix = fmt::format("{}-", fmt::format("{}-{}", artifact, version));
  if (stem.starts_with(prefix)) return {fmt::format("{}-{}", artifact, stem.substr(prefix.size())), version};
  return {artifact, version};
}

}  // namespace

fs::path natives_dir(const LauncherConfig& config, const game::MinecraftVersionJson& json) {
  return config.root / "versions" / json.id / "natives";
}

// Follows the version's own library path argument when it names a sub-folder:
// "${natives_directory}/lwjgl" after the option name gives natives/lwjgl. The first string entry
// with the prefix decides, and without one the plain natives folder is used.
fs::path effective_natives_dir(const LauncherConfig& config, const game::MinecraftVersionJson& json) {
  fs::path base = natives_dir(config, json);
  if (!json.arguments || !json.arguments->jvm) return base;
  for (const platform::json::Value& entry : *json.arguments->jvm) {
    const std::string* s = entry.if_string();
    if (!s || !s->starts_with(kLibraryPathPrefix)) continue;
    // Leading slashes are dropped next because joining an absolute path with fs::path's "/" would
    // discard the base folder.
    std::string_view rest = std::string_view(*s).substr(kLibraryPathPrefix.size());
    while (rest.starts_with('/')) rest.remove_prefix(1);
    // The sub-folder comes from a downloaded document: natives are unpacked
    // there, so it must stay below the natives directory.
    if (rest.empty() || !is_safe_relative_path(rest)) return base;
    return base / rest;
  }
  return base;
}

// There are three outcomes: an error for an unsafe explicit path, an empty value when no path is
// given and the name is not a Maven coordinate, or a file entry. Callers must tell the empty value
// from the error.
platform::Result<std::optional<AssetItem>> library_download_entry(const fs::path& root, const game::ArtifactInfo& info,
                                                                  std::string_view name, bool native) {
  std::string relative;
  if (info.path) {
    if (!is_safe_relative_path(*info.path))
      return platform::fail(fmt::format("library {} has an unsafe path \"{}\"", name, *info.path));
    relative = *info.path;
  } else {
    auto maven = platform::archive::maven_path(name);
    if (!maven) return std::optional<AssetItem>();
    relative = maven->local_relative();
  }
  // An absent checksum or size becomes "" or 0, the same values used for libraries that give just
  // a repository address.
  DownloadFile file{path_text(root / "libraries" / relative), info.sha1.value_or(""), info.size.value_or(0), info.url};
  return native ? AssetItem::native_asset(std::move(file)) : AssetItem::asset(std::move(file));
}

platform::Result<std::vector<AssetItem>> collect_natives(const LauncherConfig& config,
                                                         const game::MinecraftVersionJson& json,
                                                         const game::GamePlatform& platform) {
  TRY(check_version_id(json.id));
  std::vector<AssetItem> items;
  // Passes an error on, ignores an empty value and appends an item, so that TRY at the call sites
  // ends the whole collection on the first error.
  auto add = [&](platform::Result<std::optional<AssetItem>> r) -> platform::Result<void> {
    if (!r) return platform::fail(std::move(r.error()));
    if (*r) items.push_back(std::move(**r));
    return {};
  };

  for (const game::Library& lib : json.libraries) {
    // A natives table decides alone: the library's rules and main artifact are not consulted, and
    // a missing entry at one of the steps skips the library without an error.
    if (lib.natives) {
      std::optional<std::string> classifier = game::natives_classifier(lib, platform);
      if (!classifier || !lib.downloads || !lib.downloads->classifiers) continue;
      const game::ArtifactInfo* info = lib.downloads->classifiers->find(*classifier);
      if (!info) continue;
      TRY(add(library_download_entry(config.root, *info, lib.name, true)));
      continue;
    }
    if (!game::library_rules_allow(lib.rules, platform)) continue;
    if (game::native_arch_excluded(lib.name, platform)) continue;
    bool native = game::is_native_coordinate(lib.name);
    if (lib.downloads && lib.downloads->artifact) {
      TRY(add(library_download_entry(config.root, *lib.downloads->artifact, lib.name, native)));
    } else if (lib.url) {
      auto maven = platform::archive::maven_path(lib.name);
      if (!maven) continue;
      // Trailing slashes are removed so that the joined address has exactly one between base and
      // path.
      std::string_view base = *lib.url;
      while (base.ends_with('/')) base.remove_suffix(1);
      items.push_back(AssetItem::asset(DownloadFile{path_text(config.root / "libraries" / maven->local_relative()), "",
                                                    0, fmt::format("{}/{}", base, maven->relative())}));
    }
  }

  // The client jar follows the libraries, and dedupe_classpath preserves list order, so it comes
  // after them on a class path made from this list.
  fs::path version_dir = config.root / "versions" / json.id;
  if (json.downloads) {
    const game::DownloadArtifact& client = json.downloads->client;
    items.push_back(AssetItem::asset(
        DownloadFile{path_text(version_dir / fmt::format("{}.jar", json.id)), client.sha1, client.size, client.url}));
  }
  // The stored document is written anew from the struct, so changes made to `json` before this
  // call reach the file.
  std::string text;
  game::serialize_minecraft_version_json(json, text);
  items.push_back(
      AssetItem::c_file(game::TextFile{path_text(version_dir / fmt::format("{}.json", json.id)), std::move(text)}));
  return items;
}

bool is_log4j_slf4j_binding(std::string_view file_name) {
  return file_name.find("log4j-slf4j-impl") != std::string_view::npos &&
         file_name.find("log4j-slf4j2-impl") == std::string_view::npos;
}

// Returns a negative, zero or positive number. "1.10" and "1.9" lack a third part, so they compare
// as the lists 1, 10 and 1, 9, and the first is higher. When one list is the start of the other,
// the longer one is higher.
int compare_library_versions(std::string_view a, std::string_view b) {
  auto sa = parse_semver(a), sb = parse_semver(b);
  if (sa && sb) return compare_semver(*sa, *sb);
  return three_way(numeric_pieces(a), numeric_pieces(b));
}

std::vector<std::string> jar_classpath_entries(const std::vector<AssetItem>& libraries) {
  std::vector<std::string> out;
  for (const AssetItem& item : libraries) {
    // Items of other kinds stay off the class path even when their path ends in ".jar".
    if (item.kind() != AssetItem::Kind::asset) continue;
    const std::string& p = item.path();
    if (p.ends_with(".jar") && p.find("/assets/objects/") == std::string::npos) out.push_back(p);
  }
  return out;
}

ClasspathArgs dedupe_classpath(const GameData& data, const std::vector<AssetItem>& libraries,
                               const game::GamePlatform& platform) {
  struct Kept {
    std::string path;
    std::string version;
  };
  std::vector<Kept> kept;
  std::unordered_map<std::string, std::size_t> index;
  for (std::string& path : jar_classpath_entries(libraries)) {
    KeyVersion kv = key_of(path);
    // `index` maps a key to its slot in `kept`. Slots are not removed or moved, so the stored
    // positions stay valid while the list grows.
    auto [it, inserted] = index.try_emplace(std::move(kv.key), kept.size());
    if (inserted) {
      kept.push_back({std::move(path), std::move(kv.version)});
    } else if (compare_library_versions(kv.version, kept[it->second].version) > 0) {
      // Replaces in place, so the higher version takes the position of the first one seen; with
      // equal versions the earlier path stays. "9.3" followed by "9.6" leaves "9.6" in the slot of
      // "9.3".
      kept[it->second] = {std::move(path), std::move(kv.version)};
    }
  }

  auto file_name = [](const std::string& p) { return fs::path(p).filename().string(); };
  // Needs its own pass because the slf4j2 binding may stand after the older one. The two have
  // different artifact names, hence different keys, so the grouping above keeps both.
  bool has_slf4j2 = false;
  for (const Kept& k : kept)
    if (file_name(k.path).find("log4j-slf4j2-impl") != std::string::npos) has_slf4j2 = true;

  std::string joined;
  bool first = true;
  for (const Kept& k : kept) {
    if (has_slf4j2 && is_log4j_slf4j_binding(file_name(k.path))) continue;
    if (!first) joined += platform.path_list_separator;
    joined += k.path;
    first = false;
  }
  // A document without a main class gives an empty string here, not an error.
  return {{"-cp", std::move(joined)}, data.minecraft_json.main_class.value_or("")};
}

}  // namespace corvane::launcher
