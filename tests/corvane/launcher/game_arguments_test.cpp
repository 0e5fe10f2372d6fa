/*
 * Checks how a launcher turns a parsed version document and a player configuration into the Java
 * and game argument lists. JSON text goes through data_of into a GameData, player_config supplies
 * the matching settings, and the build functions combine both with an optional loader and a
 * platform. The expected lists are compared whole and in order in the builder tests, so a moved,
 * repeated or missing argument fails them. Two tests follow the access token through the complete
 * command line, and the last group covers the text helpers on their own.
 */
#include "corvane/launcher/game_arguments.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "corvane/game/version.hpp"
#include "corvane/launcher/launch_command.hpp"
#include "platform/json/value.hpp"
#include "platforms.hpp"

namespace corvane::launcher {
namespace {

using Args = std::vector<std::string>;
using testing::kLinux;
using testing::kWindows;

// A modern document: class-path entries, an os-conditional JVM entry and a
// feature-dependent game entry.
constexpr std::string_view kModern = R"({
  "id": "1.20.4", "type": "release", "assets": "12",
  "assetIndex": {"id": "12", "sha1": "a", "size": 1, "url": "https://x/12.json"},
  "mainClass": "net.minecraft.client.main.Main",
  "libraries": [],
  "arguments": {
    "jvm": [
      {"rules": [{"action": "allow", "os": {"name": "windows"}}], "value": ["-Dwin=${launcher_name}", "-cp"]},
      {"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": "-XstartOnFirstThread"},
      {"rules": [{"action": "allow", "os": {"arch": "x86"}}], "value": "-Xss1M"},
      {"rules": [{"action": "allow"}, {"action": "allow", "os": {"name": "linux"}}], "value": "-Dtwo=1"},
      {"rules": [{"action": "disallow", "os": {"name": "windows"}}], "value": "-Dnever=1"},
      {"rules": [{"action": "allow", "features": {"has_custom_resolution": true}}], "value": "-Dfeat=1"},
      {"rules": [], "value": "-Dempty=1"},
      {"rules": "none", "value": ["-Dplain=1", 5]},
      {"value": {"not": "text"}},
      "-Djava.library.path=${natives_directory}",
      "-Dsep=${classpath_separator}",
      "-cp", "${classpath}",
      "--classpath", "/some/jar.jar",
      "-Dlibs=${library_directory}",
      "-Dunknown=${not_a_key}",
      7
    ],
    "game": [
      "--username", "${auth_player_name}", "--version", "${version_name}",
      "--gameDir", "${game_directory}", "--assetsDir", "${assets_root}",
      "--assetIndex", "${assets_index_name}", "--uuid", "${auth_uuid}",
      "--accessToken", "${auth_access_token}", "--clientId", "${clientid}", "--xuid", "${auth_xuid}",
      "--userType", "${user_type}", "--versionType", "${version_type}",
      {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"},
      {"rules": [{"action": "allow"}], "value": "--never"}
    ]
  }
})";

// A legacy document: one argument text and legacy assets.
constexpr std::string_view kLegacy = R"({
  "id": "1.5.2", "type": "old_release", "assets": "legacy", "libraries": [],
  "mainClass": "net.minecraft.launchwrapper.Launch",
  "minecraftArguments": "  ${auth_player_name} ${auth_session}\t--gameDir ${game_directory} --assetsDir ${game_assets} --props ${user_properties}  "
})";

// Fills just the version document, leaving the other GameData members at their defaults. A parse
// error is recorded as a failure but does not stop the test, so the caller then goes on with an
// empty document.
GameData data_of(std::string_view doc) {
  GameData d;
  auto json = game::parse_minecraft_version_json(doc);
  EXPECT_TRUE(json.has_value()) << (json ? "" : json.error().message());
  if (json) d.minecraft_json = std::move(*json);
  return d;
}

// The memory pair shows up in kFixed as -Xms1024M and -Xmx4096M, and the root "/g" is the prefix
// of the expected paths. The xuid and both client identifiers stay unset, which is why their
// placeholders become empty text.
LauncherConfig player_config() {
  LauncherConfig c;
  c.root = "/g";
  c.memory = {"1024M", "4096M"};
  c.launch_auth.access_token = "tok";
  c.launch_auth.player_name = "Steve";
  c.launch_auth.uuid = "u-1";
  return c;
}

// Opens each expected JVM list. The first two entries follow player_config, so a change to its
// memory values must be made here too.
const Args kFixed{"-Xms1024M",
                  "-Xmx4096M",
                  "-XX:+UnlockExperimentalVMOptions",
                  "-XX:G1NewSizePercent=20",
                  "-XX:G1ReservePercent=20",
                  "-XX:MaxGCPauseMillis=50",
                  "-XX:G1HeapRegionSize=32M"};
// "/n" is the natives folder the tests pass to build_jvm_arguments. It is separate from
// ${natives_directory} in the document, which expands to a path below the root, so
// java.library.path appears twice in the modern list.
const Args kNatives{"-Djava.library.path=/n", "-Djna.tmpdir=/n", "-Dorg.lwjgl.system.SharedLibraryExtractPath=/n",
                    "-Dio.netty.native.workdir=/n"};
// Expected with the modern document on Linux as well as Windows, and absent from the legacy
// document's list on Linux.
constexpr std::string_view kHeapDump =
    "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump";

// Joins the groups in the order given, so that order is itself part of what the comparison checks.
Args cat(std::initializer_list<Args> parts) {
  Args out;
  for (const Args& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The expected lists show which document entries survive. An unconditional allow beside a linux
// allow (-Dtwo) passes on Windows too, a lone disallow for Windows lets nothing through even on
// Linux, and an empty rule list drops its value. Rules that are not a list (-Dplain) count as no
// rules. Feature and arch conditions do not hold a JVM entry back.
TEST(JvmArguments, ModernDocumentOnEachPlatform) {
  struct Case {
    const game::GamePlatform* platform;
    Args version_args;
  };
  // The platforms differ in two places: -Dwin appears on Windows alone, and the separator is ";"
  // there and ":" on Linux. Class-path flags and their values are gone in both, also when -cp
  // comes from a conditional entry, and values that are not strings are skipped. An unknown
  // placeholder stays as written.
  const Case cases[] = {
      {&kLinux,
       {"-Xss1M", "-Dtwo=1", "-Dfeat=1", "-Dplain=1", "-Djava.library.path=/g/versions/1.20.4/natives",
        "-Dsep=:", "-Dlibs=/g/libraries", "-Dunknown=${not_a_key}"}},
      {&kWindows,
       {"-Dwin=corvane", "-Xss1M", "-Dtwo=1", "-Dfeat=1", "-Dplain=1", "-Djava.library.path=/g/versions/1.20.4/natives",
        "-Dsep=;", "-Dlibs=/g/libraries", "-Dunknown=${not_a_key}"}},
  };
  GameData data = data_of(kModern);
  LauncherConfig c = player_config();
  // The player's own arguments come last and are not filled in: ${classpath} must come out
  // literally. The second -Xss is kept beside the document's -Xss1M instead of replacing it.
  c.extra_jvm_args = {"-Xss2M", "-Dkeep=${classpath}"};
  for (const Case& k : cases) {
    Args got = build_jvm_arguments(c, data, "/n", nullptr, *k.platform);
    EXPECT_EQ(got, cat({kFixed, {std::string(kHeapDump)}, kNatives, k.version_args, c.extra_jvm_args}))
        << k.platform->os_name;
  }
}

// The legacy document has no JVM arguments of its own, so the loader's arguments follow directly
// after the natives group.
TEST(JvmArguments, LegacyDocumentLoaderFlagsAndServiceHosts) {
  GameData data = data_of(kLegacy);
  LauncherConfig c = player_config();
  struct Case {
    std::optional<LoaderType> kind;
    bool fml;
  };
  // The fml flags depend on the loader kind, not on a loader being present: forge and neoforge get
  // them, while fabric and a loader without a kind do not.
  for (auto [kind, fml] : {Case{LoaderType::forge, true}, Case{LoaderType::neoforge, true},
                           Case{LoaderType::fabric, false}, Case{std::nullopt, false}}) {
    // The members are the version id, the extra game arguments, the extra JVM arguments and the
    // kind, in that order.
    LoaderLaunchInfo info{"1.5.2-forge", {}, {"-Dloader=1"}, kind};
    Args fml_flags = fml ? Args{"-Dfml.ignoreInvalidMinecraftCertificates=true", "-Dfml.ignorePatchDiscrepancies=true"}
                         : Args{};
    EXPECT_EQ(build_jvm_arguments(c, data, "/n", &info, kLinux), cat({kFixed, fml_flags, kNatives, {"-Dloader=1"}}));
  }
  c.block_service_hosts = true;
  Args got = build_jvm_arguments(c, data, "/n", nullptr, kLinux);
  // Blocking adds four host arguments: 7 fixed + 4 natives + 4 hosts = 15. The size is asserted
  // first so that back() is known to be the last of those four.
  ASSERT_EQ(got.size(), kFixed.size() + kNatives.size() + 4);
  EXPECT_EQ(got.back(), "-Dminecraft.api.services.host=https://blocked.invalid");
}

// Of the modern game list, just the plain strings are used. Both rule objects are left out, even
// the one holding "--never", whose rule allows it without a condition.
TEST(GameArguments, ModernAndLegacyDocuments) {
  LauncherConfig c = player_config();
  // The join arguments depend on the version: 1.20.4 takes one quick-play value,
  // "mc.example:25565", while 1.5.2 below takes separate --server and --port pairs.
  c.extra_game_args = server_join_args("1.20.4", "mc.example", 25565);
  // The unset client id and xuid stay in the list as empty strings. Dropping them would make the
  // next flag the value of the one before.
  EXPECT_EQ(build_game_arguments(c, data_of(kModern), nullptr), (Args{"--username",
                                                                      "Steve",
                                                                      "--version",
                                                                      "1.20.4",
                                                                      "--gameDir",
                                                                      "/g",
                                                                      "--assetsDir",
                                                                      "/g/assets",
                                                                      "--assetIndex",
                                                                      "12",
                                                                      "--uuid",
                                                                      "u-1",
                                                                      "--accessToken",
                                                                      "tok",
                                                                      "--clientId",
                                                                      "",
                                                                      "--xuid",
                                                                      "",
                                                                      "--userType",
                                                                      "msa",
                                                                      "--versionType",
                                                                      "release",
                                                                      "--quickPlayMultiplayer",
                                                                      "mc.example:25565"}));

  c.extra_game_args = server_join_args("1.5.2", "mc.example", 25565);
  // Naming an instance moves the game folder to /g/instances/pack, but the assets stay below the
  // root because instances share them.
  c.instance_name = "pack";
  // The argument text starts and ends with blanks and contains a tab, yet yields no empty pieces.
  // ${auth_session} becomes the bare token, and the "legacy" assets value selects /g/resources
  // instead of /g/assets.
  EXPECT_EQ(build_game_arguments(c, data_of(kLegacy), nullptr),
            (Args{"Steve", "tok", "--gameDir", "/g/instances/pack", "--assetsDir", "/g/resources", "--props", "{}",
                  "--server", "mc.example", "--port", "25565"}));
}

TEST(GameArguments, VariablesFollowTheCredentials) {
  // A signed-in player is "msa" on every version; the identifiers are the
  // configuration's or empty, never the token.
  struct Case {
    std::string id, token;
    std::optional<std::string> xuid, client_id, client_id_alt;
    std::string user_type, auth_xuid, clientid;
  };
  // The rows fix the precedence: client_id wins over client_id_alt ("cid" over "alt"), and the
  // alternative is used when the first is unset. The last row has an empty token, which turns the
  // user type into "legacy".
  const Case cases[] = {
      {"1.20.4", "tok", {}, {}, {}, "msa", "", ""},          {"1.20.4", "tok", "x1", {}, "alt", "msa", "x1", "alt"},
      {"1.20.4", "tok", {}, "cid", "alt", "msa", "", "cid"}, {"1.16.5", "tok", "x1", {}, {}, "msa", "x1", ""},
      {"1.12.2", "tok", {}, {}, {}, "msa", "", ""},          {"1.7.10", "", {}, {}, {}, "legacy", "", ""},
  };
  for (const Case& k : cases) {
    LauncherConfig c = player_config();
    c.launch_auth.access_token = k.token;
    c.launch_auth.xuid = k.xuid;
    c.launch_auth.client_id = k.client_id;
    c.launch_auth.client_id_alt = k.client_id_alt;
    GameData d = data_of(kModern);
    // Only the id changes, so a difference between rows cannot come from the rest of the document.
    d.minecraft_json.id = k.id;
    // The bars keep empty values visible: the first row gives "msa||" and the second "msa|x1|alt".
    std::string text = substitute_placeholders("${user_type}|${auth_xuid}|${clientid}", game_variables(c, d, nullptr));
    EXPECT_EQ(text, k.user_type + "|" + k.auth_xuid + "|" + k.clientid) << k.id;
  }
}

TEST(LaunchArguments, TheTokenTravelsOnlyAfterAccessToken) {
  GameData legacy = data_of(kLegacy);
  // Replaces the text from kLegacy, which passes the token as a bare positional argument through
  // ${auth_session} and would break the rule tested here.
  legacy.minecraft_json.minecraft_arguments =
      "--accessToken ${auth_access_token} --xuid ${auth_xuid} --clientId ${clientid} --userType ${user_type}";
  for (const GameData& d : {data_of(kModern), legacy}) {
    auto args = build_launch_arguments(player_config(), d, kLinux);
    ASSERT_TRUE(args) << platform::error_string(args.error());
    Args list = args->final_list();
    // Collects each argument that contains the token anywhere, so one embedded in a longer
    // argument, such as -Dx=tok, would be counted as well.
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].find("tok") != std::string::npos) at.push_back(i);
    ASSERT_EQ(at.size(), 1u) << d.minecraft_json.id;
    // The index is unsigned, so at[0] - 1 would wrap around to a huge value if the token came
    // first.
    ASSERT_GT(at[0], 0u);
    EXPECT_EQ(list[at[0] - 1], "--accessToken");
    EXPECT_EQ(list[at[0]], "tok");
    const auto user_type = std::find(list.begin(), list.end(), "--userType");
    ASSERT_NE(user_type, list.end());
    // A flag in last place has no value, and reading the element after it would go past the end of
    // the list.
    ASSERT_NE(user_type + 1, list.end());
    EXPECT_EQ(*(user_type + 1), "msa");
  }
}

// Each argument is filled once from the values as they stand: a game
// folder, an instance name, a player name or a Java argument that holds a
// placeholder reaches the game as written, and the token still travels only
// after --accessToken.
TEST(LaunchArguments, PlaceholdersInsideValuesReachTheGameAsWritten) {
  // The rows put placeholders into the root, the instance name, the player name and a Java
  // argument. A second substitution pass over finished arguments would expand them, in several
  // rows into the token.
  struct Case {
    std::string root, instance, player, jvm_arg;
  } cases[] = {
      {"/g/pack ${auth_access_token} x", "", "Steve", "-Dnote=${auth_session}"},
      {"/g", "${auth_session}", "Steve", "-Dnote=${game_directory}/${auth_access_token}"},
      {"/g/${game_directory}", "${assets_root}-${auth_access_token}", "${auth_access_token}", "-Dnote=plain"},
  };
  GameData legacy = data_of(kLegacy);
  legacy.minecraft_json.minecraft_arguments =
      "--username ${auth_player_name} --accessToken ${auth_access_token} --gameDir ${game_directory} "
      "--assetsDir ${game_assets}";
  for (const Case& k : cases) {
    LauncherConfig c = player_config();
    // A token unlike the usual "tok" is needed: the literal text ${auth_access_token} contains
    // "tok", so the substring count below would find false matches.
    c.launch_auth.access_token = "zq9-value";
    c.root = k.root;
    if (!k.instance.empty()) c.instance_name = k.instance;
    c.launch_auth.player_name = k.player;
    c.extra_jvm_args = {k.jvm_arg};
    // Built by plain joining so that placeholders stay literal: the second row expects
    // "/g/instances/${auth_session}".
    const std::string game_dir = k.instance.empty() ? k.root : k.root + "/instances/" + k.instance;
    for (const GameData& d : {data_of(kModern), legacy}) {
      SCOPED_TRACE(k.root + " | " + k.instance + " | " + d.minecraft_json.id);
      auto args = build_launch_arguments(c, d, kLinux);
      ASSERT_TRUE(args) << platform::error_string(args.error());
      Args list = args->final_list();
      // Gives the argument following a flag, or "(none)" when the flag is missing or last, so a
      // failed lookup shows up as a readable mismatch.
      auto after = [&](std::string_view flag) {
        auto at = std::find(list.begin(), list.end(), flag);
        return at == list.end() || at + 1 == list.end() ? std::string("(none)") : *(at + 1);
      };
      EXPECT_EQ(after("--gameDir"), game_dir);
      EXPECT_EQ(after("--assetsDir"), k.root + (d.minecraft_json.assets == "legacy" ? "/resources" : "/assets"));
      EXPECT_EQ(after("--username"), k.player);
      EXPECT_EQ(after("--accessToken"), "zq9-value");
      // Counts arguments containing the token. Together with the --accessToken check above,
      // exactly one match means that it appears nowhere else.
      EXPECT_EQ(std::count_if(list.begin(), list.end(),
                              [](const std::string& a) { return a.find("zq9-value") != std::string::npos; }),
                1);
      EXPECT_NE(std::find(list.begin(), list.end(), k.jvm_arg), list.end());
      // The -Dlibs entry exists in the modern document's JVM list alone. It checks that a root
      // holding a placeholder also survives inside a longer argument.
      if (d.minecraft_json.arguments) {
        EXPECT_NE(std::find(list.begin(), list.end(), "-Dlibs=" + k.root + "/libraries"), list.end());
      }
    }
  }
}

TEST(JvmArguments, TheVersionsLoggingConfiguration) {
  const std::string logging =
      R"("logging":{"client":{"argument":"-Dlog4j.configurationFile=${path}","file":{"id":"client-1.12.xml",)"
      R"("sha1":"ef4f57b922df243d0cef096efe808c72db042149","size":877,"url":"https://x/client-1.12.xml"},)"
      R"("type":"log4j2-xml"}})";
  // Inserts the block before the document's last closing brace, making it the final top-level
  // member. The added comma relies on the document already having a member.
  auto with = [&](std::string_view doc, std::string_view block) {
    std::string text(doc);
    text.insert(text.rfind('}'), "," + std::string(block));
    return data_of(text);
  };
  const std::string flag = "-Dlog4j.configurationFile=/g/assets/log_configs/client-1.12.xml";
  LauncherConfig c = player_config();
  // Blocking is on so that a known argument, the auth host, comes right after the logging flag and
  // its position can be checked.
  c.block_service_hosts = true;
  LoaderLaunchInfo forge{"1.12.2-forge", {}, {"-Dloader=1"}, LoaderType::forge};
  // After the version's own JVM arguments and before the service hosts and
  // the extra arguments, with a loader too.
  const LoaderLaunchInfo* loaders[] = {nullptr, &forge};
  for (const LoaderLaunchInfo* loader : loaders) {
    for (std::string_view doc : {kModern, kLegacy}) {
      Args got = build_jvm_arguments(c, with(doc, logging), "/n", loader, kLinux);
      auto flag_at = std::find(got.begin(), got.end(), flag);
      ASSERT_NE(flag_at, got.end());
      EXPECT_EQ(std::count(got.begin(), got.end(), flag), 1);
      EXPECT_EQ(*(flag_at + 1), "-Dminecraft.api.auth.host=https://blocked.invalid");
    }
  }
  EXPECT_EQ(log_config_path("/g", with(kLegacy, logging).minecraft_json),
            std::filesystem::path("/g/assets/log_configs/client-1.12.xml"));
  // None without a client entry, and none for an id that is no file name.
  std::string climbing = logging;
  // The count 15 is the length of "client-1.12.xml". The first match is the file's id, so the url
  // further on keeps its original name.
  climbing.replace(climbing.find("client-1.12.xml"), 15, "../../evil.xml");
  for (const std::string& block : {std::string(R"("logging":{})"), climbing}) {
    GameData d = with(kLegacy, block);
    // An unusable id gives no path at all instead of a cleaned-up one, and the argument list then
    // carries no logging flag either.
    EXPECT_EQ(log_config_path("/g", d.minecraft_json), std::nullopt) << block;
    Args got = build_jvm_arguments(c, d, "/n", nullptr, kLinux);
    EXPECT_TRUE(std::none_of(got.begin(), got.end(), [](const std::string& a) { return a.starts_with("-Dlog4j"); }))
        << block;
  }
}

// The loader's id takes the place of the document's id in ${version_name}. Of its extras, the
// second --tweak is dropped as a repeat and --username because the version's own arguments have it
// already. The placeholder in --name= is filled with the player's name.
TEST(GameArguments, LoaderExtrasAreFilledAndNotRepeated) {
  LauncherConfig c = player_config();
  LoaderLaunchInfo info{"fabric-loader-1.20.4",
                        {"--tweak", "--tweak", "--username", "--name=${auth_player_name}"},
                        {},
                        LoaderType::fabric};
  GameData d = data_of(kLegacy);
  d.minecraft_json.minecraft_arguments = "--username ${auth_player_name} --version ${version_name}";
  EXPECT_EQ(build_game_arguments(c, d, &info),
            (Args{"--username", "Steve", "--version", "fabric-loader-1.20.4", "--tweak", "--name=Steve"}));
}

TEST(ArgumentText, SubstituteAndSplit) {
  VariableMap vars{{"a", "1"}, {"b", "${a}x"}};
  // A known name is replaced at each place it occurs. The unknown ${c} and the unbraced $a stay as
  // they are.
  EXPECT_EQ(substitute_placeholders("${a}-${a}-${c}-$a", vars), "1-1-${c}-$a");
  struct Case {
    std::string text;
    Args pieces;
  };
  // Splitting goes by whitespace alone. Quotes do not group, so the quoted value breaks in two and
  // keeps its quote marks. The last row shows that the ideographic space and the no-break space
  // separate too, as do vertical tab, form feed and carriage return.
  const Case cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"  -Xss2M \t -Dfoo=bar  ", {"-Xss2M", "-Dfoo=bar"}},
      {"-Dq=\"a b\"", {"-Dq=\"a", "b\""}},
      {"a\u3000b\u00a0c\vd\fe\rf", {"a", "b", "c", "d", "e", "f"}},
  };
  for (const Case& k : cases) EXPECT_EQ(split_jvm_args(k.text), k.pieces) << k.text;
}

// Numbers, nulls and nested arrays are skipped. The inner "c" is not pulled up into the result.
TEST(ArgumentText, JvmArgsOfKindKeepsStrings) {
  platform::json::Array values{"a", 1, nullptr, "b", platform::json::Array{"c"}};
  EXPECT_EQ(jvm_args_of_kind(values), (Args{"a", "b"}));
}

TEST(ArgumentText, FilterPathListArgs) {
  std::set<std::string> names{"a.jar", "b.jar"};
  struct Case {
    std::string sep;
    Args in, out;
  };
  // An entry is removed when its file name is in the set, whatever its folder: C:/m/b.jar goes and
  // C:/l/c.jar stays. An argument that consists of one listed name becomes empty but keeps its
  // place, so the arguments after it do not shift.
  const Case cases[] = {
      {";",
       {"-cp", "C:/l/a.jar;C:/l/c.jar;C:/m/b.jar", "x;y", "b.jar", "Main"},
       {"-cp", "C:/l/c.jar", "x;y", "", "Main"}},
      {":", {"-cp", "/l/a.jar:/l/c.jar:/m/b.jar", "-Dx=1"}, {"-cp", "/l/c.jar", "-Dx=1"}},
  };
  for (const Case& k : cases) EXPECT_EQ(filter_path_list_args(k.in, names, k.sep), k.out) << k.sep;
}

}  // namespace
}  // namespace corvane::launcher
