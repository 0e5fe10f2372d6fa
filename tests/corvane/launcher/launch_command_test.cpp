/*
 * Checks how launch settings become command-line text, mostly with tables of inputs and expected
 * results. The small tests cover single conversions such as version checks, loader names, token
 * masking and limits. The larger ones build a GameData and a LauncherConfig with module_data and
 * module_config, pass them to build_launch_arguments for a chosen platform, and compare the
 * classpath, main class and argument order.
 */
#include "corvane/launcher/launch_command.hpp"

#include <gtest/gtest.h>

#include "corvane/game/version.hpp"
#include "platforms.hpp"

namespace corvane::launcher {
namespace {

using Args = std::vector<std::string>;
using testing::kLinux;
using testing::kWindows;

TEST(QuickPlay, VersionsFrom1202) {
  struct Case {
    std::string_view version;
    bool yes;
  };
  // Parts are compared as numbers, so 1.21 passes without a third part and a leading plus is
  // accepted. A suffix, an empty part or a number beyond 32 bits such as 4294967296 makes the
  // whole text count as unsupported.
  const Case cases[] = {{"1.20.2", true},    {"1.21", true},         {"1.21.4", true},          {"2.0", true},
                        {"+1.+20.+2", true}, {"1.20", false},        {"1.20.1", false},         {"1.20.2-pre1", false},
                        {"1.19.4", false},   {"24w14a", false},      {"latest_release", false}, {"", false},
                        {"1..5", false},     {"4294967296.0", false}};
  for (const Case& k : cases) EXPECT_EQ(supports_quick_play(k.version), k.yes) << k.version;
}

TEST(QuickPlay, ServerJoinArguments) {
  struct Case {
    std::string_view version;
    std::optional<std::string> address;
    std::optional<std::uint16_t> port;
    Args args;
  };
  // Address and port must both be present, or no arguments result. Presence is what counts: an
  // empty address with port 0 still yields the older --server form.
  const Case cases[] = {
      {"1.20.2", "mc.example", 25565, {"--quickPlayMultiplayer", "mc.example:25565"}},
      {"1.20.1", "mc.example", 25565, {"--server", "mc.example", "--port", "25565"}},
      {"1.20.1", "", 0, {"--server", "", "--port", "0"}},
      {"1.20.2", "mc.example", std::nullopt, {}},
      {"1.20.2", std::nullopt, 25565, {}},
  };
  for (const Case& k : cases) EXPECT_EQ(server_join_args(k.version, k.address, k.port), k.args) << k.version;
}

TEST(LoaderSelection, TypeAndVersion) {
  struct TypeCase {
    std::string_view text;
    std::optional<LoaderType> kind;
  };
  // Letter case is ignored, but blanks are not trimmed, so "forge " with its trailing space is no
  // loader type. Loader versions, tested below, are trimmed.
  const TypeCase types[] = {
      {"Fabric", LoaderType::fabric}, {"NEOFORGE", LoaderType::neoforge}, {"legacyfabric", LoaderType::legacyfabric},
      {"quilt", LoaderType::quilt},   {"forge ", std::nullopt},           {"", std::nullopt},
      {"vanilla", std::nullopt}};
  for (const TypeCase& k : types) EXPECT_EQ(parse_loader_type(k.text), k.kind) << k.text;

  struct VersionCase {
    std::optional<LoaderType> kind;
    std::string_view game, loader, result;
  };
  // Forge versions get the game version in front unless they already have it, so 47.2.0 becomes
  // 1.20.1-47.2.0, while the words latest and recommended pass unchanged. An empty version means
  // recommended for Forge and latest for the rest. Trimming comes first, so two blanks count as
  // empty.
  const VersionCase versions[] = {
      {LoaderType::forge, "1.20.1", "47.2.0", "1.20.1-47.2.0"},
      {LoaderType::forge, "1.20.1", "1.20.1-47.2.0", "1.20.1-47.2.0"},
      {LoaderType::forge, "1.20.1", "latest", "latest"},
      {LoaderType::forge, "1.20.1", "recommended", "recommended"},
      {LoaderType::neoforge, "1.20.4", "20.4.80", "20.4.80"},
      {LoaderType::neoforge, "1.21.1", "21.1.77", "21.1.77"},
      {LoaderType::neoforge, "1.21.1", "", "latest"},
      {LoaderType::neoforge, "1.20.1", "1.20.1-47.1.3", "1.20.1-47.1.3"},
      {LoaderType::fabric, "1.20.1", "0.15.7", "0.15.7"},
      {LoaderType::forge, "1.20.1", "", "recommended"},
      {LoaderType::quilt, "1.20.1", "", "latest"},
      {std::nullopt, "1.20.1", "", "latest"},
      // Blanks around a typed version go.
      {LoaderType::neoforge, "1.20.4", " 20.4.90 ", "20.4.90"},
      {LoaderType::forge, "1.20.1", "\t47.2.0 ", "1.20.1-47.2.0"},
      {LoaderType::forge, "1.20.1", "  ", "recommended"},
  };
  for (const VersionCase& k : versions)
    EXPECT_EQ(normalize_loader_version(k.kind, k.game, k.loader), k.result) << k.loader;
}

TEST(CommandLine, MaskedFirstLine) {
  Args args{"-Xmx1G", "--accessToken", "abc", "--uuid", "xabcx"};
  // The token is masked wherever it occurs, even inside another argument: xabcx keeps its outer
  // letters.
  EXPECT_EQ(masked_command_line("/j/bin/java", args, "abc"),
            "/j/bin/java -Xmx1G --accessToken <access_token> --uuid x<access_token>x");
  // An empty token matches nothing and must leave the line as it is.
  EXPECT_EQ(masked_command_line("/j/bin/java", args, ""), "/j/bin/java -Xmx1G --accessToken abc --uuid xabcx");
  // A token that is part of the mask is replaced once per occurrence.
  EXPECT_EQ(masked_command_line("j", {"a"}, "a"), "j <access_token>");
}

TEST(CommandLine, JavaExecutableText) {
  // A path that cannot be resolved is returned unchanged, while an existing one is made canonical.
  // The next check resolves /usr/bin/env on its own side too, so it holds where that file is a
  // symlink.
  EXPECT_EQ(java_executable_text("/no/such/java"), "/no/such/java");
  EXPECT_EQ(java_executable_text("/usr/../usr/bin/env"), std::filesystem::canonical("/usr/bin/env").string());
}

TEST(LauncherConfiguration, RootGameDirAndLimits) {
  // A relative root is placed under the home folder and an absolute one is kept. Without a home
  // folder the relative root stays relative.
  EXPECT_EQ(absolute_root("g", std::filesystem::path("/home/u")), "/home/u/g");
  EXPECT_EQ(absolute_root("/g", std::filesystem::path("/home/u")), "/g");
  EXPECT_EQ(absolute_root("g", std::nullopt), "g");
  LauncherConfig c;
  c.root = "rel";
  // The constructor makes the root absolute in its own configuration, and no game data exists
  // until something has been prepared.
  Launcher launcher(c);
  EXPECT_TRUE(launcher.config().root.is_absolute());
  EXPECT_FALSE(launcher.game_data().has_value());

  c.root = "/g";
  EXPECT_EQ(instance_game_dir(c), "/g");
  c.instance_name = "pack";
  EXPECT_EQ(instance_game_dir(c), "/g/instances/pack");

  struct Limit {
    std::uint32_t set, downloads, bundles;
  };
  // Both limits are at least 1; downloads stop at 64 and bundle jobs at 16. A setting of 17
  // therefore gives 17 downloads but 16 bundle jobs, and 65 gives 64 and 16.
  for (auto [set, downloads, bundles] :
       {Limit{0, 1, 1}, Limit{4, 4, 4}, Limit{10, 10, 10}, Limit{17, 17, 16}, Limit{65, 64, 16}}) {
    c.download_concurrency = c.bundle_concurrency = set;
    EXPECT_EQ(max_concurrent_downloads(c), downloads) << set;
    EXPECT_EQ(max_concurrent_bundle_jobs(c), bundles) << set;
  }
}

// A loader version whose JVM arguments put jars on the module path.
constexpr std::string_view kModuleDoc = R"({
  "id": "1.20.4", "type": "release", "assets": "12", "mainClass": "net.Main",
  "downloads": {"client": {"sha1": "c", "size": 1, "url": "https://x/c.jar"}},
  "libraries": [
    {"name": "cpw.mods:bootstraplauncher:1.1.2", "downloads": {"artifact": {"url": "https://x/b.jar"}}},
    {"name": "org.ow2.asm:asm:9.5", "downloads": {"artifact": {"url": "https://x/a.jar"}}}
  ],
  "arguments": {"jvm": ["-Djava.library.path=${natives_directory}"], "game": ["--username", "${auth_player_name}"]}
})";

// The parse result is dereferenced unchecked, so kModuleDoc has to stay a valid version document.
// The loader's own jar is given as a finished path, separate from the document's libraries.
GameData module_data(std::optional<LoaderType> type, Args loader_jvm) {
  GameData d;
  d.minecraft_json = *game::parse_minecraft_version_json(kModuleDoc);
  d.loader_type = type;
  d.loader_version_id = "loader-1";
  d.loader_main_class = "cpw.mods.bootstraplauncher.BootstrapLauncher";
  d.loader_extra_jvm_args = std::move(loader_jvm);
  d.loader_libraries = {game::AssetItem::asset({"/g/libraries/net/x/loader/1/loader-1.jar", "", 0, ""})};
  return d;
}

// The root /g is the prefix of the paths the tests below expect, so changing it means changing
// those strings as well.
LauncherConfig module_config() {
  LauncherConfig c;
  c.root = "/g";
  c.memory = {"1M", "2M"};
  c.launch_auth = {"tok", "Steve", "u", {}, {}, {}, {}};
  c.width = 854;
  c.height = 480;
  return c;
}

TEST(LaunchArguments, ModulePathAndClientJarOnEachPlatform) {
  const std::string bootstrap = "/g/libraries/cpw/mods/bootstraplauncher/1.1.2/bootstraplauncher-1.1.2.jar";
  const std::string asm_jar = "/g/libraries/org/ow2/asm/asm/9.5/asm-9.5.jar";
  const std::string loader = "/g/libraries/net/x/loader/1/loader-1.jar";
  const std::string client = "/g/versions/1.20.4/1.20.4.jar";
  struct Case {
    const game::GamePlatform* platform;
    std::optional<LoaderType> type;
    Args loader_jvm;
    std::string classpath;
  };
  // Jars named after -p leave the classpath, and in those Forge and NeoForge rows the client jar
  // is absent too. With only bootstraplauncher on the module path, the loader and asm remain. A
  // Forge loader without -p, or the Fabric row whose -p has no value, keeps everything and ends
  // with the client jar. Windows separates paths with a semicolon and Linux with a colon.
  const Case cases[] = {
      {&kWindows, LoaderType::neoforge, {"-p", bootstrap + ";" + asm_jar}, loader},
      {&kLinux, LoaderType::neoforge, {"-p", bootstrap + ":" + asm_jar}, loader},
      {&kLinux, LoaderType::forge, {"-p", bootstrap}, loader + ":" + asm_jar},
      {&kLinux, LoaderType::forge, {"-Dx=1"}, loader + ":" + bootstrap + ":" + asm_jar + ":" + client},
      {&kLinux, LoaderType::fabric, {"-p"}, loader + ":" + bootstrap + ":" + asm_jar + ":" + client},
  };
  for (const Case& k : cases) {
    auto args = build_launch_arguments(module_config(), module_data(k.type, k.loader_jvm), *k.platform);
    ASSERT_TRUE(args.has_value()) << args.error().message();
    EXPECT_EQ(args->classpath, (Args{"-cp", k.classpath})) << k.platform->os_name;
    EXPECT_EQ(args->main_class, "cpw.mods.bootstraplauncher.BootstrapLauncher");
    EXPECT_EQ(args->game, (Args{"--username", "Steve", "--width", "854", "--height", "480"}));
  }
}

TEST(LaunchArguments, FinalListOrderAndMainClass) {
  LauncherConfig c = module_config();
  c.fullscreen = true;
  GameData d = module_data(std::nullopt, {});
  // Without a loader id and loader main class, the main class must come from the version document,
  // here net.Main.
  d.loader_version_id.reset();
  d.loader_main_class.reset();
  auto args = build_launch_arguments(c, d, kLinux);
  ASSERT_TRUE(args.has_value());
  Args list = args->final_list();
  // The classpath value follows -cp, so the main class is two places after it and the game
  // arguments start at three.
  auto cp = std::find(list.begin(), list.end(), "-cp");
  ASSERT_NE(cp, list.end());
  EXPECT_EQ(*(cp + 2), "net.Main");
  EXPECT_EQ(*(cp + 3), "--username");
  EXPECT_EQ(list.back(), "--fullscreen");
  EXPECT_EQ(list.front(), "-Xms1M");
  // The search stops at -cp and returns that position when nothing is found, so this also proves
  // that the natives option comes before the classpath.
  EXPECT_NE(std::find(list.begin(), cp, "-Djava.library.path=/g/versions/1.20.4/natives"), cp);
}

}  // namespace
}  // namespace corvane::launcher
