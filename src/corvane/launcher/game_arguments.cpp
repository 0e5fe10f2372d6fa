/*
 * Builds the JVM and game argument lists of a launch from the version document, the launcher
 * configuration and an optional mod loader. Both builders make a variable map first, fill the
 * document's arguments from it with substitute_placeholders, and append the extra arguments at the
 * end. Class-path flags of the document are left out here, since dedupe_classpath yields "-cp" and
 * its value. Order matters in the JVM list, as Java lets a later -Xmx or -D setting win over an
 * earlier one. No state is kept between calls.
 */
#include "corvane/launcher/game_arguments.hpp"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "corvane/game/rules.hpp"
#include "corvane/launcher/classpath.hpp"
#include "corvane/launcher/remote_path.hpp"
#include "platform/text/replace.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/whitespace.hpp"

namespace corvane::launcher {
namespace {

// An address under a reserved top-level domain: it never resolves.
constexpr std::string_view kBlockedServiceHost = "https://blocked.invalid";

bool is_classpath_flag(std::string_view s) { return s == "-cp" || s == "--classpath"; }
bool mentions_classpath(std::string_view s) { return s.find("${classpath}") != std::string_view::npos; }

// Empty pieces are kept, so "a::b" split on ":" gives "a", "" and "b", and joining the pieces
// again restores the text. The pieces are views into `s` and must not outlive it. An empty
// separator is turned away first, because find would match it at the same place for ever.
std::vector<std::string_view> split_on(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  if (sep.empty()) return {s};
  std::size_t start = 0;
  for (;;) {
    std::size_t end = s.find(sep, start);
    if (end == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, end - start));
    start = end + sep.size();
  }
}

std::string file_name_of(std::string_view piece) {
  return std::filesystem::path(std::string(piece)).filename().string();
}

}  // namespace

// "natives_directory" is the plain folder, not the one of effective_natives_dir: the document's
// own "${natives_directory}/sub" adds the sub-folder, which would otherwise appear twice.
// "classpath" may be empty because build_jvm_arguments drops each document argument that mentions
// it.
VariableMap jvm_variables(const LauncherConfig& config, const GameData& data, const game::GamePlatform& platform) {
  return {
      {"natives_directory", path_text(natives_dir(config, data.minecraft_json))},
      {"launcher_name", "corvane"},
      {"launcher_version", "0.4.1"},
      {"classpath_separator", std::string(platform.path_list_separator)},
      {"classpath", ""},
      {"library_directory", path_text(config.root / "libraries")},
  };
}

VariableMap game_variables(const LauncherConfig& config, const GameData& data, const LoaderLaunchInfo* loader) {
  const game::MinecraftVersionJson& json = data.minecraft_json;
  const LaunchAuth& auth = config.launch_auth;
  bool legacy_assets = json.assets && (*json.assets == "legacy" || *json.assets == "pre-1.6");
  std::string assets_root = path_text(config.root / (legacy_assets ? "resources" : "assets"));
  // The id of the index itself comes first, as it names the file under assets/indexes; the
  // "assets" text stands in only when the document has no index.
  std::string index_name = json.asset_index ? json.asset_index->id : json.assets.value_or("");
  // The game gives a user other than "msa" no chat-signing key, and servers
  // that enforce secure profiles then refuse chat.
  std::string user_type = auth.access_token.empty() ? "legacy" : "msa";
  return {
      {"auth_player_name", auth.player_name},
      {"version_name", loader ? loader->version_id : json.id},
      {"game_directory", path_text(instance_game_dir(config))},
      {"assets_root", assets_root},
      {"game_assets", assets_root},
      {"assets_index_name", index_name},
      {"auth_uuid", auth.uuid},
      {"auth_access_token", auth.access_token},
      {"auth_session", auth.access_token},
      {"auth_xuid", auth.xuid.value_or("")},
      {"user_type", user_type},
      {"version_type", json.type},
      {"user_properties", auth.user_properties.value_or("{}")},
      {"clientid", auth.client_id ? *auth.client_id : auth.client_id_alt.value_or("")},
  };
}

std::optional<std::filesystem::path> log_config_path(const std::filesystem::path& root,
                                                     const game::MinecraftVersionJson& json) {
  if (!json.logging || !json.logging->client) return std::nullopt;
  const std::string& id = json.logging->client->file.id;
  // The id comes from the document and becomes a file name, so an id that is no single path
  // segment must not be joined to the folder.
  if (!is_safe_path_segment(id)) return std::nullopt;
  return root / "assets" / "log_configs" / id;
}

std::vector<std::string> build_jvm_arguments(const LauncherConfig& config, const GameData& data,
                                             std::string_view natives, const LoaderLaunchInfo* loader,
                                             const game::GamePlatform& platform) {
  const game::MinecraftVersionJson& json = data.minecraft_json;
  std::vector<std::string> out{
      fmt::format("-Xms{}", config.memory.min),
      fmt::format("-Xmx{}", config.memory.max),
      "-XX:+UnlockExperimentalVMOptions",
      "-XX:G1NewSizePercent=20",
      "-XX:G1ReservePercent=20",
      "-XX:MaxGCPauseMillis=50",
      "-XX:G1HeapRegionSize=32M",
  };
  if (loader && (loader->loader_kind == LoaderType::forge || loader->loader_kind == LoaderType::neoforge)) {
    out.emplace_back("-Dfml.ignoreInvalidMinecraftCertificates=true");
    out.emplace_back("-Dfml.ignorePatchDiscrepancies=true");
  }
  if (!json.minecraft_arguments)
    out.emplace_back("-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump");
  // These stand before the document's own arguments, so a document that sets java.library.path
  // itself still has the last word.
  for (std::string_view key : {"-Djava.library.path=", "-Djna.tmpdir=", "-Dorg.lwjgl.system.SharedLibraryExtractPath=",
                               "-Dio.netty.native.workdir="})
    out.push_back(fmt::format("{}{}", key, natives));

  if (json.arguments && json.arguments->jvm) {
    VariableMap vars = jvm_variables(config, data, platform);
    bool skip_next = false;
    for (const platform::json::Value& entry : *json.arguments->jvm) {
      if (skip_next) {
        skip_next = false;
        continue;
      }
      if (const std::string* s = entry.if_string()) {
        // In the list form the flag and its value are two neighbouring entries. skip_next carries
        // over to the next turn of the loop and drops that entry whatever it holds, so "-cp",
        // "${classpath}" leaves nothing behind.
        if (is_classpath_flag(*s)) {
          skip_next = true;  // its value goes with it
        } else if (!mentions_classpath(*s)) {
          out.push_back(substitute_placeholders(*s, vars));
        }
        continue;
      }
      // An object entry counts only when its rules allow this platform. Its "value" may be one
      // string or an array; both end up in `candidates`, and an entry without a value adds
      // nothing.
      if (!entry.is_object() || !game::jvm_rules_allow(entry, platform)) continue;
      std::vector<std::string> candidates;
      if (const platform::json::Value* value = entry.find("value")) {
        if (const std::string* s = value->if_string())
          candidates.push_back(*s);
        else if (const platform::json::Array* a = value->if_array())
          candidates = jvm_args_of_kind(*a);
      }
      for (const std::string& c : candidates)
        if (!is_classpath_flag(c) && !mentions_classpath(c)) out.push_back(substitute_placeholders(c, vars));
    }
  }

  // The version's own logging configuration: the published one replaces the
  // logging library's defaults, which are unsafe on the older versions.
  if (std::optional<std::filesystem::path> log_config = log_config_path(config.root, json))
    out.push_back(substitute_placeholders(json.logging->client->argument, {{"path", path_text(*log_config)}}));

  if (config.block_service_hosts) {
    for (std::string_view key : {"-Dminecraft.api.auth.host=", "-Dminecraft.api.account.host=",
                                 "-Dminecraft.api.session.host=", "-Dminecraft.api.services.host="})
      out.push_back(fmt::format("{}{}", key, kBlockedServiceHost));
  }
  // Extra arguments go in as written, without placeholders being filled. Coming last lets them
  // override the flags above: with "-Xmx4G" from the memory setting and "-Xmx8G" here, Java takes
  // 8G.
  out.insert(out.end(), config.extra_jvm_args.begin(), config.extra_jvm_args.end());
  if (loader) out.insert(out.end(), loader->extra_jvm_args.begin(), loader->extra_jvm_args.end());
  return out;
}

std::vector<std::string> build_game_arguments(const LauncherConfig& config, const GameData& data,
                                              const LoaderLaunchInfo* loader) {
  const game::MinecraftVersionJson& json = data.minecraft_json;
  VariableMap vars = game_variables(config, data, loader);
  std::vector<std::string> out;
  if (json.minecraft_arguments) {
    // The text is split before its placeholders are filled. The other way round, a game folder
    // such as "My Games" would break into two arguments.
    for (const std::string& piece : split_jvm_args(*json.minecraft_arguments))
      out.push_back(substitute_placeholders(piece, vars));
  } else if (json.arguments && json.arguments->game) {
    // Conditional entries depend on features (demo, resolution, quick play)
    // and are never added here.
    for (const game::GameArgEntry& entry : *json.arguments->game)
      if (const std::string* s = entry.plain()) out.push_back(substitute_placeholders(*s, vars));
  }
  if (loader) {
    for (const std::string& arg : loader->extra_game_args) {
      std::string filled = substitute_placeholders(arg, vars);
      // The comparison uses the filled text, and `out` grows as the loop runs, so a repeat within
      // the loader's own list is dropped as well.
      if (std::find(out.begin(), out.end(), filled) == out.end()) out.push_back(std::move(filled));
    }
  }
  for (const std::string& arg : config.extra_game_args) out.push_back(substitute_placeholders(arg, vars));
  return out;
}

std::string substitute_placeholders(std::string_view text, const VariableMap& variables) {
  // One pass over the text: a value is never searched again, so a folder or
  // a name that holds "${...}" reaches the game as written.
  std::vector<std::string> tokens;
  tokens.reserve(variables.size());
  // Doubled braces are fmt's escape for a single one, so the key "classpath" gives the token
  // "${classpath}".
  for (const auto& variable : variables) tokens.push_back(fmt::format("${{{}}}", variable.first));
  std::vector<platform::text::Replacement> pairs;
  pairs.reserve(variables.size());
  for (std::size_t i = 0; i < variables.size(); ++i) pairs.emplace_back(tokens[i], variables[i].second);
  return platform::text::replace_each(text, pairs);
}

std::vector<std::string> split_jvm_args(std::string_view text) {
  return platform::text::split_white_space_copies(text);
}

std::vector<std::string> jvm_args_of_kind(std::span<const platform::json::Value> values) {
  std::vector<std::string> out;
  for (const platform::json::Value& v : values)
    if (const std::string* s = v.if_string()) out.push_back(*s);
  return out;
}

std::vector<std::string> filter_path_list_args(const std::vector<std::string>& args,
                                               const std::set<std::string>& file_names, std::string_view separator) {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (const std::string& arg : args) {
    // With ":" as separator, flags such as "-XX:MaxGCPauseMillis=50" also take the path-list road.
    // They are split and joined back to the same text unless a piece's file name is in the set.
    if (arg.find(separator) == std::string::npos && !arg.ends_with(".jar")) {
      out.push_back(arg);
      continue;
    }
    std::string joined;
    // A flag rather than a test for an empty `joined`, because a kept first piece may itself be
    // empty and still needs its separator.
    bool first = true;
    for (std::string_view piece : split_on(arg, separator)) {
      if (file_names.contains(file_name_of(piece))) continue;
      if (!first) joined += separator;
      joined += piece;
      first = false;
    }
    // Pushed even when no piece is left, which keeps the argument count: dropping b.jar turns
    // "a.jar:b.jar:c.jar" into "a.jar:c.jar", but "b.jar" alone into an empty argument.
    out.push_back(std::move(joined));
  }
  return out;
}

}  // namespace corvane::launcher
