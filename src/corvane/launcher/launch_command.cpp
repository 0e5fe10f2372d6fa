/*
 * Turns the prepared GameData and the configuration into the arguments that start the game,
 * changing neither. build_launch_arguments drives the work: launch_library_list merges the
 * loader's libraries with the version's own, dedupe_classpath makes a class path of them, and jars
 * that the JVM arguments already name after "-p" are then filtered out. LaunchArguments keeps the
 * groups apart until final_list puts them in the order java reads. The server-join, loader-name
 * and loader-version helpers stand beside this path and are not called by it directly.
 */
#include "corvane/launcher/launch_command.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include <fmt/format.h>

#include "corvane/launcher/classpath.hpp"
#include "corvane/launcher/game_arguments.hpp"
#include "platform/text/case.hpp"
#include "platform/text/join.hpp"
#include "platform/text/replace.hpp"
#include "platform/text/whitespace.hpp"

namespace corvane::launcher {
namespace {

// An optional "+", then decimal digits only, within 32 bits.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
  // std::from_chars takes no leading plus, so it is dropped first; a lone "+" leaves an empty
  // text, which is no number.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // "4294967296" passes the digit test but overflows 32 bits; ec then gives no number instead of a
  // wrapped one.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

bool has_module_path_flag(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--module-path" || a == "-p"; });
}

}  // namespace

// Compares up to three dot-separated parts, where a part that is no plain number stays empty.
// "1.20.2" gives 1, 20, 2 and is true; "1.20" lacks the third part and is false; "24w14a" already
// fails at the first part and is false. A first number other than 1 is true whatever follows.
bool supports_quick_play(std::string_view version) {
  std::optional<std::uint32_t> parts[3];
  std::size_t start = 0;
  // After the last part `start` is size() + 1, and the bound ends the loop before substr would
  // throw on it.
  for (std::size_t i = 0; i < 3 && start <= version.size(); ++i) {
    std::size_t end = version.find('.', start);
    if (end == std::string_view::npos) end = version.size();
    parts[i] = parse_u32(version.substr(start, end - start));
    start = end + 1;
  }
  if (!parts[0]) return false;
  if (*parts[0] != 1) return true;
  if (!parts[1]) return false;
  if (*parts[1] >= 21) return true;
  if (*parts[1] == 20) return parts[2] && *parts[2] >= 2;
  return false;
}

std::vector<std::string> server_join_args(std::string_view version, const std::optional<std::string>& address,
                                          std::optional<std::uint16_t> port) {
  if (!address || !port) return {};
  if (supports_quick_play(version)) return {"--quickPlayMultiplayer", fmt::format("{}:{}", *address, *port)};
  return {"--server", *address, "--port", fmt::format("{}", *port)};
}

std::optional<LoaderType> parse_loader_type(std::string_view name) {
  std::string lower = platform::text::to_lower(name);
  // A new LoaderType is recognised only once it joins this list; the spelling compared comes from
  // loader_type_name.
  for (LoaderType t :
       {LoaderType::forge, LoaderType::neoforge, LoaderType::fabric, LoaderType::legacyfabric, LoaderType::quilt})
    if (lower == loader_type_name(t)) return t;
  return std::nullopt;
}

std::string normalize_loader_version(std::optional<LoaderType> kind, std::string_view game_version,
                                     std::string_view loader_version) {
  // Blanks around a typed version are no part of it.
  loader_version = platform::text::trim(loader_version);
  // Tested after trimming, so a version of blanks alone also gets the default word.
  if (loader_version.empty()) return kind == LoaderType::forge ? "recommended" : "latest";
  // Forge builds are listed with the game version in front; a bare build
  // number gets it. The words the installer chooses by stay as they are.
  // NeoForge's current builds are listed under their own numbers, so a
  // NeoForge version is passed on as it is: its installer puts the game
  // version in front itself where the legacy artifact lists the build.
  if (kind != LoaderType::forge || loader_version == "latest" || loader_version == "recommended" ||
      loader_version.starts_with(game_version))
    return std::string(loader_version);
  return fmt::format("{}-{}", game_version, loader_version);
}

std::optional<LoaderLaunchInfo> loader_launch_info(const GameData& data) {
  // The version id alone decides: without it the loader's extra arguments are left out, even when
  // they are filled in.
  if (!data.loader_version_id) return std::nullopt;
  return LoaderLaunchInfo{*data.loader_version_id, data.loader_extra_game_args, data.loader_extra_jvm_args,
                          data.loader_type};
}

platform::Result<std::vector<game::AssetItem>> launch_library_list(const LauncherConfig& config, const GameData& data,
                                                                   const game::GamePlatform& platform) {
  std::vector<game::AssetItem> list = data.loader_libraries;
  std::vector<game::AssetItem> own = TRY(collect_natives(config, data.minecraft_json, platform));
  bool drop_client = data.loader_type == LoaderType::neoforge ||
                     (data.loader_type == LoaderType::forge && has_module_path_flag(data.loader_extra_jvm_args));
  if (drop_client) {
    const std::string& id = data.minecraft_json.id;
    std::string client = path_text(config.root / "versions" / id / fmt::format("{}.jar", id));
    // The match is by exact text, so `client` must be spelt as collect_natives spells the jar's
    // path, or the jar stays in the list. The kind is tested before the path is read.
    std::erase_if(own, [&](const game::AssetItem& item) {
      return item.kind() == game::AssetItem::Kind::asset && item.path() == client;
    });
  }
  list.insert(list.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
  return list;
}

std::set<std::string> module_path_file_names(const std::vector<std::string>& jvm_args, std::string_view separator) {
  std::set<std::string> names;
  // The bound leaves out a "-p" that ends the list, as no value follows it. With ":" as separator,
  // "-p" "/l/a.jar:/l/b.jar" gives a.jar and b.jar.
  for (std::size_t i = 0; i + 1 < jvm_args.size(); ++i) {
    if (jvm_args[i] != "-p") continue;
    std::string_view value = jvm_args[++i];
    std::size_t start = 0;
    for (;;) {
      // An empty separator would be found at `start` each time and the loop would never advance,
      // so the whole value then counts as one path.
      std::size_t end = separator.empty() ? std::string_view::npos : value.find(separator, start);
      std::string_view piece = value.substr(start, end == std::string_view::npos ? end : end - start);
      std::string name = std::filesystem::path(std::string(piece)).filename().string();
      if (!name.empty()) names.insert(std::move(name));
      if (end == std::string_view::npos) break;
      start = end + separator.size();
    }
  }
  return names;
}

std::vector<std::string> window_args(const LauncherConfig& config) {
  std::vector<std::string> out;
  if (config.width) out.insert(out.end(), {"--width", fmt::format("{}", *config.width)});
  if (config.height) out.insert(out.end(), {"--height", fmt::format("{}", *config.height)});
  if (config.fullscreen) out.emplace_back("--fullscreen");
  return out;
}

// Java hands everything after the main class to the program, so JVM options and the class path
// must come before it.
std::vector<std::string> LaunchArguments::final_list() const {
  std::vector<std::string> out = jvm;
  out.insert(out.end(), classpath.begin(), classpath.end());
  out.push_back(main_class);
  out.insert(out.end(), game.begin(), game.end());
  return out;
}

platform::Result<LaunchArguments> build_launch_arguments(const LauncherConfig& config, const GameData& data,
                                                         const game::GamePlatform& platform) {
  std::string natives = path_text(effective_natives_dir(config, data.minecraft_json));
  std::vector<game::AssetItem> libraries = TRY(launch_library_list(config, data, platform));
  std::optional<LoaderLaunchInfo> loader = loader_launch_info(data);
  // Points into the local `loader`, which must live until both argument builders have returned.
  const LoaderLaunchInfo* info = loader ? &*loader : nullptr;

  LaunchArguments out;
  out.jvm = build_jvm_arguments(config, data, natives, info, platform);
  out.game = build_game_arguments(config, data, info);
  ClasspathArgs cp = dedupe_classpath(data, libraries, platform);
  std::vector<std::string> window = window_args(config);
  out.game.insert(out.game.end(), window.begin(), window.end());
  // The loader's main class wins; the one dedupe_classpath reports serves only when the loader
  // gave none.
  out.main_class = data.loader_main_class.value_or(cp.main_class);
  // Reads the finished out.jvm, so it must follow build_jvm_arguments. Matching goes by file name,
  // not by full path.
  std::set<std::string> modules = module_path_file_names(out.jvm, platform.path_list_separator);
  out.classpath = modules.empty() ? std::move(cp.args)
                                  : filter_path_list_args(cp.args, modules, platform.path_list_separator);
  return out;
}

std::string java_executable_text(const std::filesystem::path& java) {
  std::error_code ec;
  // The error_code overload reports a missing file through `ec` instead of throwing.
  std::filesystem::path canonical = std::filesystem::canonical(java, ec);
  return path_text(ec ? java : canonical);
}

std::string masked_command_line(std::string_view java, const std::vector<std::string>& args,
                                std::string_view access_token) {
  std::string line = fmt::format("{} {}", java, platform::text::join(args, " "));
  // Masking the joined line also catches a token embedded in a longer argument. Nothing is quoted,
  // so the line is for reading, not for running.
  platform::text::replace_all(line, access_token, "<access_token>");
  return line;
}

}  // namespace corvane::launcher
