/*
 * Exercises loader installs from the parsing of service answers to the files on disk. The early
 * tests call the parsers, the serialiser, the build choosers and the path builder directly. The
 * fixture then points the service addresses at loopback servers and swaps retry waits for a
 * recorder, and its install helper runs one loader and collects the library steps. Tests set
 * routes, install, then inspect the result, the request logs, the waits and the folder tree. Logs
 * accumulate within a test, so some counts follow a clear or are compared with an earlier count.
 * The last test covers install records alone.
 */
#include "corvane/loader/profile_loader.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "corvane/loader/factory.hpp"
#include "corvane/loader/install_record.hpp"
#include "corvane/loader/quilt.hpp"
#include "corvane/net/client.hpp"
#include "fakes/fake_server.hpp"
#include "platform/crypto/digest.hpp"
#include "corvane/net/net_fixture.hpp"
#include "platform/runtime/timer.hpp"

namespace corvane::loader {
namespace {

namespace fs = std::filesystem;
using fakes::Reply;
using launcher::LoaderType;
using platform::runtime::block_on;
using std::chrono::seconds;

using net_test::sha1;
using net_test::slurp;

// ---- records ---------------------------------------------------------------

TEST(FabricRecords, ProfileAndVersionListFaults) {
  struct Row {
    std::string input;
    std::string message;
  };
  // A missing id is noticed only at the closing brace, column 32 in the first row. A key counts as
  // seen even when its value was null, so the second mainClass is refused at the end of its name,
  // column 38. A profile has no array form, unlike the version lists below, and text after the
  // closing brace is an error.
  const Row profiles[] = {
      {R"({"libraries":[],"mainClass":"M"})", "missing field `id` at line 1 column 32"},
      {R"({"id":"x","libraries":null})", "invalid type: null, expected a sequence at line 1 column 26"},
      {R"({"id":"x","mainClass":null,"mainClass":"M"})", "duplicate field `mainClass` at line 1 column 38"},
      {R"({"id":"x","id":"y"})", "duplicate field `id` at line 1 column 14"},
      {R"(["x"])", "invalid type: sequence, expected struct FabricJson at line 1 column 0"},
      {R"({"id":"x"} x)", "trailing characters at line 1 column 12"},
  };
  for (const auto& r : profiles) {
    auto p = parse_loader_profile(r.input);
    ASSERT_FALSE(p) << r.input;
    EXPECT_EQ(p.error().message(), r.message);
  }
  // Fabric builds must state stable, and null does not stand in for it. The first row fails at
  // column 38, the brace that closes the build without it.
  const Row metas[] = {
      {R"({"game":[],"loader":[{"version":"0.1"}]})", "missing field `stable` at line 1 column 38"},
      {R"([])", "invalid length 0, expected struct FabricMeta with 2 elements at line 1 column 2"},
      {R"({"game":[{"version":"1","stable":null}],"loader":[]})",
       "invalid type: null, expected a boolean at line 1 column 37"},
  };
  for (const auto& r : metas) {
    auto m = parse_fabric_meta(r.input);
    ASSERT_FALSE(m) << r.input;
    EXPECT_EQ(m.error().message(), r.message);
  }
  // The version list can be given as arrays at each level: the outer pair is game and loader, and
  // a game entry is its version followed by its stable flag. Forms may be mixed, and the unknown
  // maven key is ignored.
  auto arrays = parse_fabric_meta(R"([[["1.20.1",true]],[{"version":"0.1","stable":false,"maven":"m"}]])");
  ASSERT_TRUE(arrays) << arrays.error().message();
  EXPECT_EQ(arrays->game[0].version, "1.20.1");
  EXPECT_EQ(arrays->loader[0].version, "0.1");
  // For Quilt a missing stable flag reads as false, in the object form and in the array form
  // alike.
  auto quilt = parse_quilt_meta(R"({"game":[],"loader":[{"version":"0.1"},["0.2"]]})");
  ASSERT_TRUE(quilt) << quilt.error().message();
  EXPECT_FALSE(quilt->loader[0].stable);
  EXPECT_FALSE(quilt->loader[1].stable);
}

TEST(FabricRecords, ProfileWrittenBackCompactWithKeptKeysInOrder) {
  // Known keys come first in a fixed order, with absent ones filled in as [] or null. The other
  // keys follow in byte order, so the empty key precedes Alpha and Alpha precedes big. Of the two
  // zeta2 values the last wins. Numbers keep their value but not their spelling: 2.50 becomes 2.5,
  // 3e2 becomes 300.0 and 0.0000005 becomes 5e-7, while -0.0 keeps its sign and the largest u64
  // keeps all its digits.
  auto p = parse_loader_profile(
      R"({"": {"b":1,"B":2,"a":{"z":0,"Z":1}}, "id":"fabric-loader-1.20.1", "zeta":[2.50,3e2,2e17,0.0000005,-0.0],)"
      R"( "big":18446744073709551615, "s":"\u00fc\/", "Alpha":null, "zeta2":{}, "zeta2":[], "mainClass":null})");
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(serialize_loader_profile(*p),
            R"({"id":"fabric-loader-1.20.1","libraries":[],"mainClass":null,"minecraftArguments":null,)"
            R"("":{"B":2,"a":{"Z":1,"z":0},"b":1},"Alpha":null,"big":18446744073709551615,"s":"ü/",)"
            R"("zeta":[2.5,300.0,2e+17,5e-7,-0.0],"zeta2":[]})");
}

// ---- build choice ------------------------------------------------------------

TEST(BuildChoice, FabricAndQuiltWords) {
  // The first build is marked unstable on purpose: both recommended and latest take the head of
  // the list, whatever its flag. The words are case-sensitive, so Latest is looked up as a build
  // name and fails.
  const std::vector<FabricLoaderBuild> fabric{{"0.16.0", false}, {"0.15.11", true}};
  struct Row {
    std::string requested;
    std::string chosen;  // or the error text
  } fabric_rows[] = {
      {"recommended", "0.16.0"},
      {"latest", "0.16.0"},
      {"0.15.11", "0.15.11"},
      {"Latest", "loader version not found: FabricMC build Latest not found. Available: 0.16.0, 0.15.11"},
  };
  for (const auto& r : fabric_rows) {
    auto b = choose_fabric_build(fabric, r.requested, "FabricMC");
    // Success and failure share one expected column: the chosen version on success, otherwise the
    // displayed error.
    EXPECT_EQ(b ? *b : b.error().display(), r.chosen) << r.requested;
  }
  // With no builds at all, a keyword reports that none are available, while a named build reports
  // that it was not found, followed by an empty list.
  EXPECT_EQ(choose_fabric_build({}, "latest", "LegacyFabric").error().display(),
            "loader version not found: No LegacyFabric builds available");
  EXPECT_EQ(choose_fabric_build({}, "0.1", "FabricMC").error().display(),
            "loader version not found: FabricMC build 0.1 not found. Available: ");

  // Here latest takes the head of the list, but recommended takes the first name that does not
  // contain beta. The match is case-sensitive and works anywhere in the name: 0.27.0-Beta.1 is
  // taken, betamax-1 is passed over. An empty list and a list of betas give the same error for
  // recommended.
  struct QuiltRow {
    std::vector<std::string> builds;
    std::string requested;
    std::string chosen;
  } quilt_rows[] = {
      {{"0.27.0-beta.3", "0.26.4", "0.26.3"}, "latest", "0.27.0-beta.3"},
      {{"0.27.0-beta.3", "0.26.4", "0.26.3"}, "recommended", "0.26.4"},
      {{"0.27.0-Beta.1", "0.26.4"}, "recommended", "0.27.0-Beta.1"},
      {{"betamax-1", "0.26.4"}, "recommended", "0.26.4"},
      {{"1-beta", "2-beta"}, "recommended", "loader version not found: No stable Quilt build found"},
      {{}, "latest", "loader version not found: No Quilt builds available"},
      {{}, "recommended", "loader version not found: No stable Quilt build found"},
      {{}, "0.26.4", "loader version not found: Quilt build 0.26.4 not found. Available: "},
      {{"0.26.4", "0.26.3"},
       "Latest",
       "loader version not found: Quilt build Latest not found. Available: 0.26.4, 0.26.3"},
  };
  for (const auto& r : quilt_rows) {
    std::vector<QuiltLoaderBuild> builds;
    // Stable flags play no part: mark every build the opposite of its name.
    for (const auto& v : r.builds) builds.push_back({v, v.find("beta") != std::string::npos});
    auto b = choose_quilt_build(builds, r.requested);
    EXPECT_EQ(b ? *b : b.error().display(), r.chosen) << r.requested;
  }
  EXPECT_EQ(profile_path("/v3/versions/loader/${version}/${build}/profile/json", "1.20.1", "0.26.4"),
            "/v3/versions/loader/1.20.1/0.26.4/profile/json");
  // Each value is put in as written, never searched for the other's text.
  EXPECT_EQ(profile_path("/v/${version}/${build}/p", "1.20-${build}", "0.26.4"), "/v/1.20-${build}/0.26.4/p");
  // The two cases cover both orders of naive replacement. Filling in the version first and then
  // searching for the build would spoil the previous case, giving 1.20-0.26.4; the reverse order
  // would spoil this one, giving 1.20.1 twice.
  EXPECT_EQ(profile_path("/v/${version}/${build}/p", "1.20.1", "${version}"), "/v/1.20.1/${version}/p");
}

// ---- installs against loopback fakes -------------------------------------------

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name make the folder unique, so tests running in parallel
    // processes do not share files. Anything left under that name is removed before use.
    root = fs::temp_directory_path() / ("corvane-loader-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    config.root = root;
    config.loader_version = "latest";
    // Each service gets its own path prefix on one server, so a route or a logged request shows
    // which service was meant. The maven address ends in a slash, which must not be doubled when
    // library paths are added.
    sources.services.fabric_meta = meta.url("/fabric");
    sources.services.legacy_fabric_meta = meta.url("/legacy");
    sources.services.quilt_meta = meta.url("/quilt");
    sources.services.maven_central = maven.url("/central/");
    // Both waits go to the same recorder: retries of service calls and those of downloads appear
    // in one list, and no test time is spent on them.
    sources.retry_sleep = sleep.fn();
    sources.downloads.sleep = sleep.fn();
  }
  void TearDown() override { fs::remove_all(root); }

  platform::http::Client client() {
    net::ClientHooks hooks;
    hooks.test.extra_ca_pem = fakes::TestCa::shared().cert_pem();  // for tls_maven
    return *net::build_client(30, false, std::nullopt, net::TimeoutMode::total, hooks);
  }

  // Installs `type` for `game_version`; the "libraries" step events land in `steps`.
  launcher::LoaderResult install(LoaderType type, std::string game_version = "1.20.1") {
    // Events are read only after the install has returned, so until then they stay queued in this
    // channel.
    launcher::LaunchChannel channel(launcher::kLaunchChannelCapacity);
    auto loader = create_loader(type, sources);
    auto result = block_on(
        loader->install(config, {game_version, "java", "c.jar", "v.json"}, client(), channel.sender()));
    // Closing comes before draining so that receive reports the end once the queue is empty, which
    // is what stops the loop.
    channel.close();
    // The steps describe the latest install only. They are collected after a failure too, so a
    // test can tell how far a failed install came.
    steps.clear();
    while (auto e = block_on(channel.receive()))
      if (auto* b = std::get_if<net::BundleProgress>(&*e); b && b->stage == "libraries")
        steps.push_back(std::to_string(b->current) + "/" + std::to_string(b->total));
    return result;
  }

  // Only game version 1.20.1 is listed, so a request for another one fails as unsupported. The
  // builds argument is inserted as raw JSON and must be a complete array.
  void serve_versions(const std::string& prefix, const std::string& builds) {
    meta.route("GET", prefix + "/versions",
               Reply::text(200, R"({"game":[{"version":"1.20.1","stable":true}],"loader":)" + builds + "}"));
  }

  fakes::FakeServer meta;
  // Serves library files and their digest files over plain http on this machine, where a library
  // without a digest may still be fetched.
  fakes::FakeServer maven;
  fakes::FakeServer tls_maven{fakes::ServerOptions{.tls = true}};
  // Declared before sources, which holds functions taken from it, so it is destroyed after them.
  platform::runtime::RecordingSleep sleep;
  fs::path root;
  launcher::LauncherConfig config;
  LoaderSources sources;
  std::vector<std::string> steps;
};

TEST_F(InstallTest, FabricInstallsLibrariesVersionDocumentAndOutcome) {
  const std::string jar_a = "artifact jar", jar_b = "maven jar";
  // The chosen build is the first one although it is flagged unstable, so only the 0.16.0 profile
  // needs a route.
  serve_versions("/fabric/v2", R"([{"version":"0.16.0","stable":false},{"version":"0.15.11","stable":true}])");
  // Five libraries take five paths: one with rules and one whose coordinate has only two parts are
  // skipped, one names its artifact with digest and size, one has a base address with surplus
  // slashes, and one falls back to the central address. The stated size 12 is the length of the
  // text "artifact jar".
  const std::string profile =
      R"({"id":"fabric-loader-0.16.0-1.20.1","inheritsFrom":"1.20.1","mainClass":"net.example.Knot",)"
      R"("minecraftArguments":"  --tweak  a.B ","libraries":[)"
      R"({"name":"org.ruled:r:1","rules":[]},)"
      R"({"name":"org.short:two"},)"
      R"({"name":"org.art:a:1","downloads":{"artifact":{"url":")" +
      maven.url("/direct/a.jar") + R"(","sha1":")" + sha1(jar_a) +
      R"(","size":12}}},)"
      R"({"name":"org.base:b:2","url":")" +
      maven.url("/repo//") +
      R"("},)"
      R"({"name":"org.here:h:3"}]})";
  meta.route("GET", "/fabric/v2/versions/loader/1.20.1/0.16.0/profile/json", Reply::text(200, profile));
  maven.route("GET", "/direct/a.jar", Reply::text(200, jar_a));
  maven.route("GET", "/repo/org/base/b/2/b-2.jar", Reply::text(200, jar_b));
  // The digest file ends in a newline, which must be stripped before the digest is compared and
  // stored in the result.
  maven.route("GET", "/repo/org/base/b/2/b-2.jar.sha1", Reply::text(200, sha1(jar_b) + "\n"));
  const fs::path libs = root / "loader" / "fabric" / "libraries";
  fs::create_directories(libs / "org/here/h/3");
  std::ofstream(libs / "org/here/h/3/h-3.jar").close();  // present, even empty: reused

  config.loader_version = "recommended";
  auto r = install(LoaderType::fabric);
  ASSERT_TRUE(r) << r.error().display();
  // Skipped libraries count as steps too, which gives five steps but only three libraries in the
  // result.
  EXPECT_EQ(steps, (std::vector<std::string>{"1/5", "2/5", "3/5", "4/5", "5/5"}));
  ASSERT_EQ(r->libraries.size(), 3u);
  EXPECT_EQ(*r->libraries[0].if_download(),
            (game::DownloadFile{(libs / "org/art/a/1/a-1.jar").string(), sha1(jar_a), 12, maven.url("/direct/a.jar")}));
  // The digest comes from the published .sha1 file. The profile gave no size, so it stays 0.
  EXPECT_EQ(*r->libraries[1].if_download(), (game::DownloadFile{(libs / "org/base/b/2/b-2.jar").string(), sha1(jar_b),
                                                                0, maven.url("/repo/org/base/b/2/b-2.jar")}));
  // A file already in place is taken without asking for its digest, so the digest stays empty; the
  // address is filled in all the same.
  EXPECT_EQ(*r->libraries[2].if_download(), (game::DownloadFile{(libs / "org/here/h/3/h-3.jar").string(), "", 0,
                                                                maven.url("/central/org/here/h/3/h-3.jar")}));
  EXPECT_EQ(slurp(libs / "org/art/a/1/a-1.jar"), jar_a);
  EXPECT_EQ(slurp(libs / "org/base/b/2/b-2.jar"), jar_b);
  EXPECT_EQ(slurp(libs / "org/here/h/3/h-3.jar"), "");
  // Each missing file once, and the published digest of the one without.
  EXPECT_EQ(maven.count("GET", "/direct/a.jar"), 1u);
  EXPECT_EQ(maven.count("GET", "/repo/org/base/b/2/b-2.jar"), 1u);
  // The three requests are the two jars and one digest file, which leaves none for the library
  // already present.
  EXPECT_EQ(maven.requests().size(), 3u);

  EXPECT_EQ(r->version_id, "fabric-loader-0.16.0-1.20.1");
  EXPECT_EQ(r->main_class, "net.example.Knot");
  // Arguments are split at runs of blanks, and the outer blanks yield no empty entries. The
  // version document below keeps the string unsplit.
  EXPECT_EQ(r->extra_game_args, (std::vector<std::string>{"--tweak", "a.B"}));
  EXPECT_TRUE(r->extra_jvm_args.empty());
  EXPECT_EQ(r->loader_kind, LoaderType::fabric);
  const auto doc = slurp(root / "loader/fabric/versions/fabric-loader-0.16.0-1.20.1/fabric-loader-0.16.0-1.20.1.json");
  // Calling rfind with position 0 can match only at the start, so this is a prefix test. The
  // library skipped for its rules is still written to the document.
  EXPECT_EQ(doc.rfind(R"({"id":"fabric-loader-0.16.0-1.20.1","libraries":[{"name":"org.ruled:r:1","url":null,)", 0), 0u)
      << doc;
  // The closing brace in the pattern shows that inheritsFrom, a key kept from the profile, is
  // written last, after the known ones.
  EXPECT_NE(doc.find(R"("minecraftArguments":"  --tweak  a.B ","inheritsFrom":"1.20.1"})"), std::string::npos) << doc;

  // A second install asks the service again and fetches no file.
  maven.clear_log();
  meta.clear_log();
  auto again = install(LoaderType::fabric);
  ASSERT_TRUE(again) << again.error().display();
  // The two requests are the version list and the profile. No digest file is asked for again
  // either, as the maven log stays empty.
  EXPECT_EQ(meta.requests().size(), 2u);
  EXPECT_TRUE(maven.requests().empty());
}

TEST_F(InstallTest, BuildAndVersionFailuresRequestNoProfile) {
  serve_versions("/fabric/v2", R"([{"version":"0.16.0","stable":true}])");
  serve_versions("/legacy/v2", R"([{"version":"0.14.0","stable":true}])");
  // Each row fails at a different point of the choice: a build name that is not listed, a game
  // version Fabric does not list, and one that Legacy Fabric does not list, with the loader's own
  // name in the message.
  struct Row {
    LoaderType type;
    std::string game_version;
    std::string loader_version;
    std::string error;
  } rows[] = {
      {LoaderType::fabric, "1.20.1", "Latest",
       "loader version not found: FabricMC build Latest not found. Available: 0.16.0"},
      {LoaderType::fabric, "1.99", "latest", "loader version not found: FabricMC doesn't support Minecraft 1.99"},
      {LoaderType::legacyfabric, "1.8.9", "latest",
       "loader version not found: LegacyFabric doesn't support Minecraft 1.8.9"},
  };
  for (const auto& row : rows) {
    // Cleared for each row, so the count of one below is that row's version list alone; a profile
    // request would make it two.
    meta.clear_log();
    config.loader_version = row.loader_version;
    auto r = install(row.type, row.game_version);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), row.error);
    EXPECT_EQ(meta.requests().size(), 1u) << row.error;
  }
  // A failed choice must come before the first write, so not even the loader folder exists.
  EXPECT_FALSE(fs::exists(root / "loader"));
}

TEST_F(InstallTest, LegacyAndQuiltUseTheirOwnFoldersAndAnOverride) {
  serve_versions("/legacy/v2", R"([{"version":"0.14.0","stable":true}])");
  // The smallest profile that parses: only id is required. With no libraries there are no steps,
  // and the document is written with the defaults filled in.
  meta.route("GET", "/legacy/v2/versions/loader/1.20.1/0.14.0/profile/json", Reply::text(200, R"({"id":"lf"})"));
  auto legacy = install(LoaderType::legacyfabric);
  ASSERT_TRUE(legacy) << legacy.error().display();
  EXPECT_EQ(legacy->loader_kind, LoaderType::legacyfabric);
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(slurp(root / "loader/legacyfabric/versions/lf/lf.json"),
            R"({"id":"lf","libraries":[],"mainClass":null,"minecraftArguments":null})");

  // The flags would not help here, as one is missing and the other false. The beta is passed over
  // for its name, so recommended leads to 0.26.4.
  serve_versions("/quilt/v3", R"([{"version":"0.27.0-beta.1"},{"version":"0.26.4","stable":false}])");
  meta.route("GET", "/quilt/v3/versions/loader/1.20.1/0.26.4/profile/json",
             Reply::text(200, R"({"id":"q","libraries":[{"name":"g:q:1"}],"minecraftArguments":"--x"})"));
  // No digest file is routed for this library, and the install still succeeds because the server
  // is on this machine.
  maven.route("GET", "/central/g/q/1/q-1.jar", Reply::text(200, "q"));
  config.loader_version = "recommended";
  // The override takes the place of the whole loader/quilt folder: libraries and versions sit
  // directly below it.
  config.loader_dir_override = root / "mine";
  auto quilt = install(LoaderType::quilt);
  ASSERT_TRUE(quilt) << quilt.error().display();
  EXPECT_EQ(quilt->loader_kind, LoaderType::quilt);
  EXPECT_EQ(quilt->extra_game_args, std::vector<std::string>{"--x"});
  EXPECT_TRUE(quilt->extra_jvm_args.empty());
  EXPECT_EQ(slurp(root / "mine/libraries/g/q/1/q-1.jar"), "q");
  EXPECT_TRUE(fs::exists(root / "mine/versions/q/q.json"));
  EXPECT_FALSE(fs::exists(root / "loader/quilt"));
}

TEST_F(InstallTest, ServiceFailuresAndRetries) {
  serve_versions("/fabric/v2", R"([{"version":"0.16.0","stable":true}])");
  const std::string profile_path = "/fabric/v2/versions/loader/1.20.1/0.16.0/profile/json";
  meta.route("GET", profile_path, Reply::text(404, "no"));
  auto missing = install(LoaderType::fabric);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "loader API error: GET " + meta.url(profile_path) + ": HTTP 404 Not Found");
  // A 404 is final: one request and no wait.
  EXPECT_EQ(meta.count("GET", profile_path), 1u);
  EXPECT_TRUE(sleep.requests().empty());

  meta.route("GET", "/quilt/v3/versions", Reply::text(503, "busy"));
  auto busy = install(LoaderType::quilt);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().display(), "loader API error: GET " + meta.url("/quilt/v3/versions") +
                                        ": HTTP 503 Service Unavailable (failed after 3 retries)");
  // Four requests are the first try and three retries. The waits between them double from one
  // second, and there is none after the last failure.
  EXPECT_EQ(meta.count("GET", "/quilt/v3/versions"), 4u);
  EXPECT_EQ(sleep.requests(), (std::vector<platform::runtime::Duration>{seconds(1), seconds(2), seconds(4)}));

  // The object opens with six characters, so the parser stops at the first x, column 7. The body
  // is 406 characters long and the message quotes only the first 300.
  const std::string body = "{\"id\":" + std::string(400, 'x');
  meta.route("GET", profile_path, Reply::text(200, body));
  auto bad = install(LoaderType::fabric);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(),
            "loader API error: GET " + meta.url(profile_path) +
                ": failed to parse JSON: expected value at line 1 column 7\nBody: " + body.substr(0, 300));
  EXPECT_FALSE(fs::exists(root / "loader"));
}

TEST_F(InstallTest, RetriesWaitInRealTime) {
  // With no sleep function set, the retries fall back to real waiting.
  sources.retry_sleep = {};
  // The fourth answer lists no games, so the install ends right after the retries, and nearly all
  // the measured time is waiting.
  meta.route_sequence("GET", "/fabric/v2/versions",
                      {Reply::text(503, ""), Reply::text(503, ""), Reply::text(503, ""),
                       Reply::text(200, R"({"game":[],"loader":[]})")});
  const auto start = std::chrono::steady_clock::now();
  auto r = install(LoaderType::fabric);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "loader version not found: FabricMC doesn't support Minecraft 1.20.1");
  EXPECT_EQ(meta.count("GET", "/fabric/v2/versions"), 4u);
  // The waits of 1, 2 and 4 seconds add up to 7. Only a lower bound is checked, so a slow machine
  // cannot fail the test.
  EXPECT_GE(waited, seconds(7));
}

TEST_F(InstallTest, UnsafeProfilesWriteNothingOutsideTheLoaderFolder) {
  serve_versions("/fabric/v2", R"([{"version":"0.16.0","stable":true}])");
  const std::string profile_path = "/fabric/v2/versions/loader/1.20.1/0.16.0/profile/json";
  // Coordinates that would climb out of the libraries folder are skipped;
  // an id that is no plain file name gets no version document.
  meta.route("GET", profile_path,
             Reply::text(200, R"({"id":"../../escape","libraries":[{"name":"g:x:.."},{"name":"g:..:1"}]})"));
  auto escape = install(LoaderType::fabric);
  ASSERT_FALSE(escape);
  EXPECT_EQ(escape.error().display(), "IO error: the loader version id '../../escape' is not a plain file name");
  // Both libraries were stepped through, though skipped, before the id was refused: the id is
  // checked after the library pass.
  EXPECT_EQ(steps.size(), 2u);
  EXPECT_TRUE(maven.requests().empty());
  // Joined unchecked as folder and file name below loader/fabric/versions, this id would climb two
  // levels twice and end at escape.json in the root.
  EXPECT_FALSE(fs::exists(root / "escape.json"));
  EXPECT_FALSE(fs::exists(root / "loader/fabric/versions"));

  // A library without a digest is not fetched over plain http from a public host.
  meta.route("GET", profile_path,
             Reply::text(200, R"({"id":"f","libraries":[{"name":"g:p:1","url":"http://repo.example/m/"}]})"));
  auto plain = install(LoaderType::fabric);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().display(),
            "IO error: fetch of http://repo.example/m/g/p/1/p-1.jar refused: plain http outside this machine and its "
            "local network (" +
                (root / "loader/fabric/libraries/g/p/1/p-1.jar").string() + " has no digest)");

  // A published digest that does not match stops the download.
  meta.route("GET", profile_path, Reply::text(200, R"({"id":"f","libraries":[{"name":"g:c:1"}]})"));
  maven.route("GET", "/central/g/c/1/c-1.jar", Reply::text(200, "tampered"));
  maven.route("GET", "/central/g/c/1/c-1.jar.sha1", Reply::text(200, sha1("original")));
  auto mismatch = install(LoaderType::fabric);
  ASSERT_FALSE(mismatch);
  // Only the kind of failure is matched here, not the whole message.
  EXPECT_NE(mismatch.error().display().find("checksum mismatch"), std::string::npos) << mismatch.error().display();
  // Content that failed its digest must not be left under the library's name, since a later
  // install would reuse a file found there.
  EXPECT_FALSE(fs::exists(root / "loader/fabric/libraries/g/c/1/c-1.jar"));

  // A published digest whose redirect the rule refuses is asked once, not
  // again, and the install fails with one sentence naming the address; the
  // library is not fetched undigested.
  const std::string away = "http://example-public.invalid/g/r/1/r-1.jar.sha1";
  meta.route("GET", profile_path, Reply::text(200, R"({"id":"f","libraries":[{"name":"g:r:1"}]})"));
  maven.route("GET", "/central/g/r/1/r-1.jar.sha1", Reply::redirect(302, away));
  maven.route("GET", "/central/g/r/1/r-1.jar", Reply::text(200, "jar"));
  // The recorder still holds the waits of the earlier installs in this test, so the check for no
  // retry compares against this count instead of zero.
  const auto pauses = sleep.requests().size();
  auto refused = install(LoaderType::fabric);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "IO error: redirect to " + away +
                                           " refused: plain http outside this machine and its local network (" +
                                           maven.url("/central/g/r/1/r-1.jar") + " has no digest)");
  EXPECT_EQ(maven.count("GET", "/central/g/r/1/r-1.jar.sha1"), 1u);
  EXPECT_EQ(maven.count("GET", "/central/g/r/1/r-1.jar"), 0u);
  EXPECT_EQ(sleep.requests().size(), pauses);

  // A library on https whose digest file answers 302 to plain http (on
  // this machine, with a wrong digest): the client refuses the hop, and the
  // install fails with that refusal, the library neither taken unverified
  // nor asked for.
  meta.route("GET", profile_path,
             Reply::text(200, R"({"id":"f","libraries":[{"name":"g:s:1","url":")" + tls_maven.url("/m/") + R"("}]})"));
  // The redirect target is a route that would answer, so the zero count below shows that the hop
  // was refused before a request was made, not that it failed on the way.
  tls_maven.route("GET", "/m/g/s/1/s-1.jar.sha1", Reply::redirect(302, maven.url("/wrong.sha1")));
  tls_maven.route("GET", "/m/g/s/1/s-1.jar", Reply::text(200, "jar"));
  maven.route("GET", "/wrong.sha1", Reply::text(200, std::string(40, '0')));
  auto downgraded = install(LoaderType::fabric);
  ASSERT_FALSE(downgraded);
  // Unlike the previous refusal, this message does not mention a missing digest: the step from
  // https to http is reason enough, even on this machine.
  EXPECT_EQ(downgraded.error().display(),
            "IO error: redirect to " + maven.url("/wrong.sha1") + " refused: https to plain http");
  EXPECT_EQ(tls_maven.count("GET", "/m/g/s/1/s-1.jar.sha1"), 1u);
  EXPECT_EQ(tls_maven.count("GET", "/m/g/s/1/s-1.jar"), 0u);
  EXPECT_EQ(maven.count("GET", "/wrong.sha1"), 0u);
  EXPECT_EQ(sleep.requests().size(), pauses);
}

// A reinstall of one build whose profile came back under another id keeps one
// record, so the lookup by build finds the new id; other builds keep theirs.
TEST(InstallRecords, ReinstallUnderANewIdReplacesTheBuildsRecord) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("records-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // An ASSERT inside a lambda returns from the lambda alone, so the test would go on after a
  // failed write.
  auto keep = [&](std::string id, std::string build) {
    auto kept = block_on(keep_install_record(dir, InstallRecord{std::move(id), "1.20.4", std::move(build)}, {}, {}));
    ASSERT_TRUE(kept) << kept.error().display();
  };
  // The first and third records share game version and build but not the id, so the third must
  // push out the first. The second differs in build and has to survive.
  keep("fabric-loader-0.15.3-1.20.4", "0.15.3");
  keep("fabric-loader-0.15.2-1.20.4", "0.15.2");
  keep("legacy-fabric-0.15.3-1.20.4", "0.15.3");
  auto found = block_on(find_install_record(dir, [](const InstallRecord& r) { return r.build == "0.15.3"; }));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, "legacy-fabric-0.15.3-1.20.4");
  // The lookup alone could have come upon the new record by chance, so the old record's file is
  // checked to be gone as well.
  EXPECT_FALSE(fs::exists(install_record_path(dir, "fabric-loader-0.15.3-1.20.4")));
  EXPECT_TRUE(fs::exists(install_record_path(dir, "fabric-loader-0.15.2-1.20.4")));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvane::loader
