/*
 * Drives the game file pipeline against a local fake server: a version document is found through a
 * manifest, turned into a list of files, fetched, verified, and in part unpacked or copied.
 * GameFilesTest gives each test an empty root folder, a server and a sleep that records pauses,
 * and its helpers run the asynchronous calls to their end with block_on. The usual order is fetch,
 * then collect_game_files, then fetch_items, and two tests take the same road through PrepareSteps
 * with progress read from a launch channel. The LibraryDigests tests need no folder and look only
 * at how missing digests are asked for over https and plain http.
 */
#include "corvane/launcher/game_files.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include <fstream>
#include <map>
#include <sstream>

#include "corvane/launcher/game_steps.hpp"
#include "corvane/launcher/version_files.hpp"
#include "corvane/net/client.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/test_ca.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/runtime/timer.hpp"
#include "platform/zip/zip_builder.hpp"

namespace {

namespace fs = std::filesystem;
using corvane::error::CoreError;
using corvane::game::AssetItem;
using namespace corvane::launcher;
using fakes::Reply;
using platform::runtime::block_on;
template <class T>
using CoreResult = corvane::error::CoreResult<T>;

// Lowercase or uppercase is left to digest_hex; the tests use the result both as the expected
// digest in served documents and as the object's file name.
std::string sha1(std::string_view s) {
  return platform::crypto::digest_hex(platform::crypto::DigestAlgorithm::Sha1, s);
}

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// on a missing file instead of throwing.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Creates the parent folders first, since an ofstream creates none. The stream is a temporary that
// closes at the end of its statement, so the bytes are written out before the function returns.
void spit(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Without an argument the client gets no extra certificate, which is enough for the plain http
// server. A test that starts a TLS server must pass it, so that the shared test authority that
// signs for it is accepted.
platform::http::Client client(const fakes::FakeServer* tls = nullptr) {
  corvane::net::ClientHooks hooks;
  if (tls != nullptr) hooks.test.extra_ca_pem = fakes::TestCa::shared().cert_pem();
  return *corvane::net::build_client(30, false, std::nullopt, corvane::net::TimeoutMode::total, hooks);
}

// Everything a test writes belongs below root, which is also the launcher's configured root, so
// TearDown removes all of it at once.
class GameFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test processes that run at the same time out of each
    // other's folders.
    root = fs::temp_directory_path() / ("corvane-gf-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended before TearDown may have left a folder of the same name, and a leftover
    // file would count as already downloaded.
    fs::remove_all(root);
    fs::create_directories(root);
    config.root = root;
  }
  void TearDown() override { fs::remove_all(root); }

  // Builds a manifest that lists exactly one version under `id`, while "latest" stays fixed at
  // 1.20.4 and 24w01a. An alias such as "lr" therefore finds a document only when `id` is
  // "1.20.4". `doc_path` is a path on the fake server and becomes a full address here.
  std::string manifest(std::string_view id, std::string_view doc_path) {
    return R"({"latest":{"release":"1.20.4","snapshot":"24w01a"},"versions":[)"
           R"({"id":")" +
           std::string(id) + R"(","type":"release","url":")" + server.url(std::string(doc_path)) +
           R"(","time":"t","releaseTime":"t"}]})";
  }
  // Takes an alias or a version id, as a user would type it. The manifest address is fixed, so a
  // test must route that path before calling; retry pauses go to the recorder and take no real
  // time.
  CoreResult<corvane::game::MinecraftVersionJson> fetch(std::string requested) {
    return block_on(fetch_version_document(client(), std::move(requested),
                                           {server.url("/mc/game/version_manifest_v2.json"), sleep.fn()}));
  }
  // Settings for fetch_items and verify_and_repair that keep the defaults except for the sleep, so
  // a retried download does not slow the test down.
  FetchSettings settings() {
    FetchSettings s;
    s.downloader.sleep = sleep.fn();
    return s;
  }

  fakes::FakeServer server;
  // Shared by every helper of the fixture, so its requests add up over a whole test; a count taken
  // late includes the pauses of earlier calls.
  platform::runtime::RecordingSleep sleep;
  fs::path root;
  LauncherConfig config;
};

// Anything that is not one of the six aliases comes back as it went in: "LR" and "release" stay
// ids to look up, and an empty string stays empty. The last check shows the number being appended
// to the manifest address as the `_t` query.
TEST_F(GameFilesTest, AliasesResolveOnlyForTheirExactSpelling) {
  corvane::game::LatestVersions latest{"1.20.4", "24w01a"};
  const std::pair<const char*, const char*> cases[] = {
      {"r", "1.20.4"}, {"lr", "1.20.4"},       {"latest_release", "1.20.4"},
      {"s", "24w01a"}, {"ls", "24w01a"},       {"latest_snapshot", "24w01a"},
      {"LR", "LR"},    {"release", "release"}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(resolve_version_alias(in, latest), out) << in;
  EXPECT_EQ(manifest_request_url("https://m/v.json", 42), "https://m/v.json?_t=42");
}

TEST_F(GameFilesTest, VersionDocumentComesThroughTheManifest) {
  server.route("GET", "/mc/game/version_manifest_v2.json", Reply::text(200, manifest("1.20.4", "/v/1.20.4.json")));
  server.route("GET", "/v/1.20.4.json", Reply::text(200, R"({"id":"1.20.4","type":"release","libraries":[]})"));
  auto doc = fetch("lr");
  ASSERT_TRUE(doc) << doc.error().display();
  EXPECT_EQ(doc->id, "1.20.4");
  auto seen = server.requests();
  ASSERT_FALSE(seen.empty());
  // The value after `_t=` differs from run to run, so only the beginning of the target is
  // compared; rfind with position 0 matches nowhere but at the start.
  EXPECT_EQ(seen.front().target.rfind("/mc/game/version_manifest_v2.json?_t=", 0), 0u);

  // "LR" is no alias, so it is looked up as a literal id, and the message quotes it as it was
  // typed.
  auto missing = fetch("LR");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "version 'LR' not found in Mojang manifest");
}

// A busy server is asked again after growing pauses, while a 404 is final. Both halves share one
// recorder, which is what makes the last count meaningful.
TEST_F(GameFilesTest, ManifestAndDocumentFailuresFollowTheRetryRule) {
  using std::chrono::milliseconds;
  const std::string doc = R"({"id":"1.20.4","type":"release","libraries":[]})";
  // Three 503 answers come before the good one, so the fetch succeeds on its fourth try with three
  // pauses between, the first of 1000 ms and the third of 4000 ms.
  server.route_sequence("GET", "/mc/game/version_manifest_v2.json",
                        {Reply::text(503, "busy"), Reply::text(503, "busy"), Reply::text(503, "busy"),
                         Reply::text(200, manifest("1.20.4", "/v/1.20.4.json"))});
  server.route("GET", "/v/1.20.4.json", Reply::text(200, doc));
  ASSERT_TRUE(fetch("1.20.4"));
  auto pauses = sleep.requests();
  ASSERT_EQ(pauses.size(), 3u);
  EXPECT_EQ(std::chrono::duration_cast<milliseconds>(pauses[0]).count(), 1000);
  EXPECT_EQ(std::chrono::duration_cast<milliseconds>(pauses[2]).count(), 4000);

  // This replaces the sequence above. The manifest now answers at once, and the entry it lists
  // leads to a document that is gone.
  server.route("GET", "/mc/game/version_manifest_v2.json", Reply::text(200, manifest("1.20.4", "/v/gone.json")));
  server.route("GET", "/v/gone.json", Reply::text(404, "no"));
  auto gone = fetch("1.20.4");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().display(), "invalid data: GET " + server.url("/v/gone.json") + ": HTTP 404 Not Found");
  EXPECT_EQ(sleep.requests().size(), 3u);  // no pause before giving up on a 404
}

// The manifest entry "x" is harmless; it is the id inside the document that climbs. That id names
// the folder and file below versions/, so it has to be refused before anything is stored under it.
TEST_F(GameFilesTest, VersionIdThatIsNotAFolderNameIsRefused) {
  server.route("GET", "/mc/game/version_manifest_v2.json", Reply::text(200, manifest("x", "/v/x.json")));
  server.route("GET", "/v/x.json", Reply::text(200, R"({"id":"../../evil","type":"release","libraries":[]})"));
  auto doc = fetch("x");
  ASSERT_FALSE(doc);
  EXPECT_TRUE(std::holds_alternative<CoreError::InvalidData>(doc.error().value)) << doc.error().debug();
}

TEST_F(GameFilesTest, WholeListIsFetchedOnceAndCachedBelowTheRoot) {
  const std::string a = "asset a", b = "asset b", client_jar = "jar bytes", lib = "library bytes";
  const std::string log_config = "<Configuration status=\"WARN\"></Configuration>\n";
  const std::string ha = sha1(a), hb = sha1(b);
  // Three names share two digests: "one" and "two" both point at `ha`. An object is stored by
  // digest, so the list must hold it once. Both bodies are seven bytes long, as the sizes here
  // say.
  const std::string index = R"({"objects":{"one":{"hash":")" + ha + R"(","size":7},"two":{"hash":")" + ha +
                            R"(","size":7},"three":{"hash":")" + hb + R"(","size":7}}})";
  const std::string doc =
      R"({"id":"1.20.4","type":"release","assets":"12",)"
      R"("assetIndex":{"id":"12","sha1":"","size":1,"totalSize":1,"url":")" +
      server.url("/idx/12.json") + R"("},"downloads":{"client":{"sha1":")" + sha1(client_jar) +
      R"(","size":9,"url":")" + server.url("/client.jar") +
      R"("}},"libraries":[{"name":"org:x:1","downloads":{"artifact":{"path":"org/x/1/x-1.jar","sha1":")" + sha1(lib) +
      R"(","size":13,"url":")" + server.url("/lib/x-1.jar") +
      R"("}}}],)"
      R"("logging":{"client":{"argument":"-Dlog4j.configurationFile=${path}","file":{"id":"client-1.12.xml",)"
      R"("sha1":")" +
      sha1(log_config) + R"(","size":)" + std::to_string(log_config.size()) + R"(,"url":")" +
      server.url("/log/client-1.12.xml") + R"("},"type":"log4j2-xml"}}})";
  server.route("GET", "/mc/game/version_manifest_v2.json", Reply::text(200, manifest("1.20.4", "/v/1.20.4.json")));
  server.route("GET", "/v/1.20.4.json", Reply::text(200, doc));
  server.route("GET", "/idx/12.json", Reply::text(200, index));
  server.route("GET", "/log/client-1.12.xml", Reply::text(200, log_config));
  server.route("GET", "/res/" + ha.substr(0, 2) + "/" + ha, Reply::text(200, a));
  server.route("GET", "/res/" + hb.substr(0, 2) + "/" + hb, Reply::text(200, b));
  server.route("GET", "/client.jar", Reply::text(200, client_jar));
  server.route("GET", "/lib/x-1.jar", Reply::text(200, lib));

  auto run = [&] {
    auto json = fetch("1.20.4");
    EXPECT_TRUE(json);
    auto items = block_on(
        collect_game_files(config, *json, corvane::game::host_platform(), client(), {server.url("/res"), sleep.fn()}));
    EXPECT_TRUE(items) << items.error().display();
    auto fetched = block_on(fetch_items(*items, settings(), std::nullopt));
    EXPECT_TRUE(fetched) << fetched.error().display();
    return fetched.value_or(99);
  };
  EXPECT_EQ(run(), 5u);  // two distinct objects, the client jar, the library, the logging configuration
  EXPECT_EQ(slurp(root / "assets" / "log_configs" / "client-1.12.xml"), log_config);
  // Two index names lead to this object, yet it is requested a single time.
  EXPECT_EQ(server.count("GET", "/res/" + ha.substr(0, 2) + "/" + ha), 1u);
  EXPECT_EQ(slurp(root / "assets" / "objects" / ha.substr(0, 2) / ha), a);
  EXPECT_EQ(slurp(root / "assets" / "indexes" / "12.json"), index);
  EXPECT_EQ(slurp(root / "libraries" / "org/x/1/x-1.jar"), lib);
  // The first fifteen characters, `{"id":"1.20.4",`, are enough to show that the version document
  // was kept under its own id.
  EXPECT_EQ(slurp(root / "versions" / "1.20.4" / "1.20.4.json").substr(0, 15), R"({"id":"1.20.4",)");

  // With the log emptied, the counts below belong to the second pass alone. That pass finds every
  // file in place and downloads none of them.
  server.clear_log();
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(server.count("GET", "/client.jar") + server.count("GET", "/lib/x-1.jar") +
                server.count("GET", "/log/client-1.12.xml"),
            0u);

  // A logging configuration that is not the version's fails the fetch,
  // naming the file, and is not put in place.
  fs::remove(root / "assets" / "log_configs" / "client-1.12.xml");
  // The replacement opening, `<Configuration/>` and a line break, is 17 bytes long and takes the
  // place of the first 17 bytes. The body keeps the announced length, so only its digest can give
  // it away.
  server.route("GET", "/log/client-1.12.xml", Reply::text(200, "<Configuration/>\n" + log_config.substr(17)));
  auto json = fetch("1.20.4");
  ASSERT_TRUE(json);
  // Collecting still succeeds, because it only lists the logging configuration; the wrong bytes
  // come to light when fetch_items downloads them.
  auto items = block_on(
      collect_game_files(config, *json, corvane::game::host_platform(), client(), {server.url("/res"), sleep.fn()}));
  ASSERT_TRUE(items);
  auto refused = block_on(fetch_items(*items, settings(), std::nullopt));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display().find("client-1.12.xml"), std::string::npos) << refused.error().display();
  EXPECT_FALSE(fs::exists(root / "assets" / "log_configs" / "client-1.12.xml"));
}

// The steps of one preparation check the client and libraries while the
// asset index is fetched. Whatever that check found, a library rewritten
// after the list was collected is fetched anew, the rest is left alone, and
// every item still has its one progress message.
TEST_F(GameFilesTest, FilesCheckedAheadAreTrustedOnlyWhileUnchanged) {
  const std::string a = "asset a", client_jar = "jar bytes", x = "library x", y = "library y";
  const std::string ha = sha1(a);
  const std::string index = R"({"objects":{"one":{"hash":")" + ha + R"(","size":7}}})";
  // The size is written as 9, so a body passed here must be nine bytes long, as "library x" and
  // "library y" are.
  auto library = [&](const std::string& name, const std::string& body) {
    return R"({"name":"org:)" + name + R"(:1","downloads":{"artifact":{"path":"org/)" + name + "/1/" + name +
           R"(-1.jar","sha1":")" + sha1(body) + R"(","size":9,"url":")" + server.url("/lib/" + name + "-1.jar") +
           R"("}}})";
  };
  const std::string doc = R"({"id":"1.20.4","type":"release","assets":"12",)"
                          R"("assetIndex":{"id":"12","sha1":"","size":1,"totalSize":1,"url":")" +
                          server.url("/idx/12.json") + R"("},"downloads":{"client":{"sha1":")" + sha1(client_jar) +
                          R"(","size":9,"url":")" + server.url("/client.jar") + R"("}},"libraries":[)" +
                          library("x", x) + "," + library("y", y) + "]}";
  server.route("GET", "/mc/game/version_manifest_v2.json", Reply::text(200, manifest("1.20.4", "/v/1.20.4.json")));
  server.route("GET", "/v/1.20.4.json", Reply::text(200, doc));
  server.route("GET", "/idx/12.json", Reply::text(200, index));
  // Of the files on the list only y has a route. The client, x and the object are expected to be
  // taken from disk.
  server.route("GET", "/lib/y-1.jar", Reply::text(200, y));
  // All four files are correct before the steps start, so a check that runs ahead can find each of
  // them good. Only then does the later rewrite of y test whether an earlier finding is still
  // relied on.
  spit(root / "assets" / "objects" / ha.substr(0, 2) / ha, a);
  spit(root / "versions" / "1.20.4" / "1.20.4.jar", client_jar);
  spit(root / "libraries" / "org/x/1/x-1.jar", x);
  spit(root / "libraries" / "org/y/1/y-1.jar", y);

  tarnavel::app::Endpoints endpoints;
  endpoints.game.version_manifest = server.url("/mc/game/version_manifest_v2.json");
  endpoints.game.resources = server.url("/res");
  PrepareSteps steps;
  add_game_file_steps(steps, endpoints, {sleep.fn(), sleep.fn()});
  LaunchChannel channel(kLaunchChannelCapacity);
  auto sender = channel.sender();
  // fetch_version is given no version of its own, so the one to prepare has to be in the
  // configuration before the call.
  config.version = "1.20.4";
  auto json = block_on(steps.fetch_version(config, client()));
  ASSERT_TRUE(json) << json.error().display();
  auto files = block_on(steps.collect_files(config, *json, client(), sender));
  ASSERT_TRUE(files) << files.error().display();
  // Rewritten (the same size) while the check may be at work or done.
  spit(root / "libraries" / "org/y/1/y-1.jar", "LIBRARY Y");
  // Requests made while the list was collected, such as the one for the index, are dropped, so the
  // counts below cover only fetching and verifying.
  server.clear_log();
  ASSERT_TRUE(block_on(steps.fetch_files(config, *files, client(), sender)));
  ASSERT_TRUE(block_on(steps.verify_files(config, *files, sender)));
  // "LIBRARY Y" has the same nine bytes as the right content, so neither a comparison of lengths
  // nor a result remembered from before the rewrite is enough to notice it.
  EXPECT_EQ(server.count("GET", "/lib/y-1.jar"), 1u);
  EXPECT_EQ(server.count("GET", "/lib/x-1.jar") + server.count("GET", "/client.jar") +
                server.count("GET", "/res/" + ha.substr(0, 2) + "/" + ha),
            0u);
  EXPECT_EQ(slurp(root / "libraries" / "org/y/1/y-1.jar"), y);
  // The loop below ends when receive has no more events to give. `sender` is still alive here, so
  // it is closing the channel that brings that end.
  channel.close();
  std::map<std::string, std::size_t> stages;
  // The channel can carry other kinds of event; only bundle progress is counted, by its stage.
  while (auto event = block_on(channel.receive()))
    if (auto* b = std::get_if<corvane::net::BundleProgress>(&*event)) ++stages[b->stage];
  // One check message per item, one verification message per file with a
  // digest (the client, two libraries and the object).
  EXPECT_EQ(stages, (std::map<std::string, std::size_t>{{"bundle", files->size()}, {"verify", 4}}));
}

// Names that come from a server are refused or dropped when they would lead outside the folder
// they belong in. An index or a logging configuration with such a name fails as a whole, while a
// custom list loses only the entries concerned.
TEST_F(GameFilesTest, HostileRemoteNamesNeverBecomePaths) {
  server.route("GET", "/idx/bad.json",
               Reply::text(200, R"({"objects":{"x":{"hash":"../../../../tmp/owned","size":1}}})"));
  // The digest would become part of the object's path below assets/objects, so one made of `../`
  // steps must fail the index before an item is built from it.
  auto assets = block_on(asset_index_items(client(), root, {"bad", "", 1, {}, server.url("/idx/bad.json")},
                                           server.url("/res"), sleep.fn()));
  ASSERT_FALSE(assets);
  EXPECT_TRUE(std::holds_alternative<CoreError::InvalidData>(assets.error().value));

  auto bad_id = block_on(asset_index_items(client(), root, {"../escape", "", 1, {}, server.url("/idx/bad.json")},
                                           server.url("/res"), sleep.fn()));
  EXPECT_FALSE(bad_id);

  // A logging configuration whose id climbs out of its folder.
  corvane::game::MinecraftVersionJson doc;
  doc.id = "1.12.2";
  doc.type = "release";
  doc.logging = corvane::game::VersionLogging{
      corvane::game::LoggingConfig{"-Dlog4j.configurationFile=${path}", {"../../evil.xml", "", 1, "u"}, {}}};
  // No route and no resource address is needed, since the id is refused and the error names it.
  auto bad_log = block_on(collect_game_files(config, doc, corvane::game::host_platform(), client(), {}));
  ASSERT_FALSE(bad_log);
  EXPECT_NE(bad_log.error().display().find("../../evil.xml"), std::string::npos) << bad_log.error().display();

  server.route("GET", "/custom.json",
               Reply::text(200, R"([{"path":"mods/a.jar","hash":"","size":1,"url":"u1"},)"
                                R"({"path":"","hash":"","size":1,"url":"u2"},)"
                                R"({"path":"../../outside.jar","hash":"","size":1,"url":"u3"},)"
                                R"({"path":"/etc/abs","hash":"","size":1,"url":"u4"}])"));
  // Of the four entries only "mods/a.jar" stays. The empty path, the one that climbs out and the
  // absolute one are left out without failing the call.
  auto custom = block_on(custom_asset_items(client(), server.url("/custom.json"), root / "game", sleep.fn()));
  ASSERT_TRUE(custom) << custom.error().display();
  ASSERT_EQ(custom->size(), 1u);
  EXPECT_EQ(custom->front().path(), (root / "game" / "mods/a.jar").string());
}

TEST_F(GameFilesTest, VerificationFetchesDifferingFilesOnceMoreAndFailsWhenTheyStillDiffer) {
  const std::string good = "good content";
  // The first request gets the right bytes and the second gets wrong ones. Both bodies are twelve
  // bytes long, so the second differs by content and not by length.
  server.route_sequence("GET", "/f.bin", {Reply::text(200, good), Reply::text(200, "served wrong")});
  auto path = root / "f.bin";
  std::vector<AssetItem> items{AssetItem::asset({path.string(), sha1(good), good.size(), server.url("/f.bin")})};
  spit(path, "corrupted");

  auto repaired = block_on(verify_and_repair(items, settings(), std::nullopt));
  ASSERT_TRUE(repaired) << repaired.error().display();
  EXPECT_EQ(slurp(path), good);
  // One request repaired the file, which leaves "served wrong" as the answer for the next repair.
  EXPECT_EQ(server.count("GET", "/f.bin"), 1u);

  // The repair now downloads a body that still differs, and that ends in an error instead of
  // another success.
  spit(path, "corrupted again");
  auto failed = block_on(verify_and_repair(items, settings(), std::nullopt));
  EXPECT_FALSE(failed);
  EXPECT_NE(slurp(path), good);
}

TEST_F(GameFilesTest, NativesAreUnpackedFlatWithTheLaterArchiveWinning) {
  using namespace ziptest;
  // The two archives hold native.so at different depths. Unpacking drops the folders, so both land
  // on the same name, and the archive later in the list decides its content.
  spit(root / "a.jar", build_zip({stored("lib/native.so", "first"), stored("META-INF/MANIFEST.MF", "m")}));
  spit(root / "b.jar", build_zip({stored("native.so", "second"), stored("only-b.so", "b")}));
  // The item in the middle is a plain asset whose file does not exist. It must be passed over,
  // because only native items are opened as archives.
  std::vector<AssetItem> items{AssetItem::native_asset({(root / "a.jar").string(), "", 0, ""}),
                               AssetItem::asset({(root / "x").string(), "", 0, ""}),
                               AssetItem::native_asset({(root / "b.jar").string(), "", 0, ""})};
  auto dir = root / "versions" / "v" / "natives";
  auto had = block_on(extract_natives(items, dir));
  ASSERT_TRUE(had);
  EXPECT_TRUE(*had);
  EXPECT_EQ(slurp(dir / "native.so"), "second");
  EXPECT_EQ(slurp(dir / "only-b.so"), "b");
  EXPECT_FALSE(fs::exists(dir / "MANIFEST.MF"));

  // A list without natives answers false and leaves the target folder uncreated.
  auto none = block_on(extract_natives({items[1]}, root / "other"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_FALSE(fs::exists(root / "other"));
}

// The old layout wants assets under their real names, so objects are copied from the store into
// resources/. A file that is already there keeps its content.
TEST_F(GameFilesTest, LegacyAssetsAreCopiedIntoResourcesOnce) {
  const std::string h = sha1("sound");
  spit(root / "assets" / "objects" / h.substr(0, 2) / h, "sound");
  // All three names use one stored object, so what tells them apart is the name alone: a new file,
  // one that exists already, and one that would climb out of resources/ into the game folder.
  spit(root / "assets" / "indexes" / "legacy.json",
       R"({"objects":{"sounds/a.ogg":{"hash":")" + h + R"(","size":5},"kept.ogg":{"hash":")" + h +
           R"(","size":5},"../out.ogg":{"hash":")" + h + R"(","size":5}}})");
  auto game = root / "game";
  spit(game / "resources" / "kept.ogg", "mine");
  // "Legacy" is not the exact spelling, so the call succeeds without copying anything, which the
  // check for the sounds folder confirms.
  ASSERT_TRUE(block_on(copy_legacy_resources(root, game, std::string("Legacy"))));
  EXPECT_FALSE(fs::exists(game / "resources" / "sounds"));
  ASSERT_TRUE(block_on(copy_legacy_resources(root, game, std::string("legacy"))));
  EXPECT_EQ(slurp(game / "resources" / "sounds" / "a.ogg"), "sound");
  EXPECT_EQ(slurp(game / "resources" / "kept.ogg"), "mine");
  EXPECT_FALSE(fs::exists(game / "out.ogg"));
  EXPECT_TRUE(block_on(copy_legacy_resources(root, game, std::string("pre-1.6"))));  // no index: nothing
}

// A library without a digest has one asked for at its own address with ".sha1" added. The
// completed list comes back in the same order.
TEST(LibraryDigests, PlainHttpIsRefusedAndPublishedDigestsAreUsed) {
  fakes::FakeServer tls({.tls = true});
  const std::string jar = "loader jar";
  // The answer has the form that checksum tools write, the digest followed by the file's name;
  // only the digest may end up in the item.
  tls.route("GET", "/m/a.jar.sha1", Reply::text(200, sha1(jar) + "  a.jar\n"));
  // A repository that publishes no digest is no failure: the item comes back with its digest still
  // empty.
  tls.route("GET", "/m/b.jar.sha1", Reply::text(404, "no"));
  // The four cases in order: a digest that is published, one that is not, a library that already
  // has one and so passes on plain http, and a file outside "/l".
  std::vector<AssetItem> items{AssetItem::asset({"/l/a.jar", "", 0, tls.url("/m/a.jar")}),
                               AssetItem::asset({"/l/b.jar", "", 0, tls.url("/m/b.jar")}),
                               AssetItem::asset({"/l/c.jar", "abc", 0, "http://127.0.0.1:1/c.jar"}),
                               AssetItem::asset({"/game/mods/e.jar", "", 0, "http://127.0.0.1:1/e.jar"})};
  auto done = block_on(complete_library_digests(client(&tls), items, "/l"));
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_EQ((*done)[0].if_download()->sha1, sha1(jar));
  EXPECT_EQ((*done)[1].if_download()->sha1, "");
  EXPECT_EQ((*done)[3], items[3]);  // not a library: left alone

  // A library from this machine passes the rule every road shares, as on
  // plain http from a local network: its repository's digest is asked for.
  fakes::FakeServer plain;
  plain.route("GET", "/m/local.jar.sha1", Reply::text(200, sha1(jar)));
  items.push_back(AssetItem::asset({"/l/local.jar", "", 0, plain.url("/m/local.jar")}));
  auto local = block_on(complete_library_digests(client(&tls), items, "/l"));
  ASSERT_TRUE(local) << local.error().display();
  EXPECT_EQ(local->back().if_download()->sha1, sha1(jar));

  // A digest file that redirects to plain http from a public name vouches
  // for nothing: it is never followed there, it is asked once, not again,
  // and the library fails with one sentence naming the address and why.
  const std::string away = "http://example-public.invalid/moved.jar.sha1";
  plain.route("GET", "/m/moved.jar.sha1", Reply::redirect(302, away));
  // A copy, so the refused library does not stay in `items` and fail the cases further down.
  auto moving = items;
  moving.push_back(AssetItem::asset({"/l/moved.jar", "", 0, plain.url("/m/moved.jar")}));
  // This call takes no recording sleep, so pauses between retries would be real ones. The time
  // limit and the single request counted below together show that the refusal ended it.
  const auto started = std::chrono::steady_clock::now();
  auto moved = block_on(complete_library_digests(client(&tls), moving, "/l"));
  ASSERT_FALSE(moved);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_EQ(std::get<CoreError::InvalidData>(moved.error().value).text,
            "redirect to " + away + " refused: plain http outside this machine and its local network (" +
                plain.url("/m/moved.jar") + " has no digest)");
  EXPECT_EQ(plain.count("GET", "/m/moved.jar.sha1"), 1u);

  // Plain http from a public name, or an address the parser cannot read.
  for (const auto& [url, reason] :
       {std::pair<std::string, std::string>{"http://example-public.invalid/d.jar",
                                            "plain http outside this machine and its local network"},
        {"http://xn--a.example-public.net/d.jar", "not an address this program can read"}}) {
    // Each refused address is tried on a fresh copy of the list, so an error can only come from
    // the one library added here.
    auto refusing = items;
    refusing.push_back(AssetItem::asset({"/l/d.jar", "", 0, url}));
    auto refused = block_on(complete_library_digests(client(&tls), refusing, "/l"));
    ASSERT_FALSE(refused) << url;
    EXPECT_EQ(std::get<CoreError::InvalidData>(refused.error().value).text,
              "fetch of " + url + " refused: " + reason + " (/l/d.jar has no digest)");
  }
}

// A digest file whose hop is refused by the client's own rules (https to
// plain http, a redirect loop) fails its library at once with the
// refusal's sentence: never retried, never read as a status or as a
// missing digest, so the library is never taken unverified.
TEST(LibraryDigests, ARefusedDigestHopFailsTheLibraryAtOnce) {
  fakes::FakeServer tls({.tls = true});
  fakes::FakeServer plain;
  // Forty digits have the shape of a SHA-1 digest, so a client that followed the hop would take
  // them for a valid answer. The count on this server has to stay at zero.
  plain.route("GET", "/wrong.sha1", Reply::text(200, std::string(40, '0')));
  tls.route("GET", "/m/down.jar.sha1", Reply::redirect(302, plain.url("/wrong.sha1")));
  // Each of these addresses redirects to itself, so only the client's limit on redirects ends the
  // request.
  for (int k = 0; k < 4; ++k) {
    const std::string loop = "/m/loop-" + std::to_string(k) + ".jar.sha1";
    tls.route("GET", loop, Reply::redirect(302, loop));
  }
  struct Case {
    std::vector<std::string> libraries;
    std::string sentence;
  } cases[] = {
      {{"/m/down.jar"}, "redirect to " + plain.url("/wrong.sha1") + " refused: https to plain http"},
      {{"/m/loop-0.jar", "/m/loop-1.jar", "/m/loop-2.jar", "/m/loop-3.jar"},
       "redirect to " + tls.url("/m/loop-0.jar.sha1") + " refused: more than 10 redirects, starting at " +
           tls.url("/m/loop-0.jar.sha1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    // The servers are shared by both cases, so their logs are emptied for the counts to speak of
    // one case only.
    tls.clear_log();
    plain.clear_log();
    std::vector<AssetItem> items;
    // Putting "/l" before the path, as in "/l/m/down.jar", places the item in the library folder;
    // outside it no digest would be asked for.
    for (const auto& path : c.libraries) items.push_back(AssetItem::asset({"/l" + path, "", 0, tls.url(path)}));
    auto done = block_on(complete_library_digests(client(&tls), items, "/l"));
    ASSERT_FALSE(done);
    EXPECT_EQ(std::get<CoreError::InvalidData>(done.error().value).text, c.sentence);
    EXPECT_EQ(plain.count("GET", "/wrong.sha1"), 0u);
    // One try of the first: its request and the ten hops after it; the
    // Play ends there, so no other library is asked.
    const std::size_t first_hops = c.libraries.size() == 1 ? 1u : 11u;
    // The hop to plain http is refused after a single request. A loop is followed ten times, which
    // makes 1 + 10 = 11 requests to the same address, and a retry would show up as a higher count.
    EXPECT_EQ(tls.count("GET", c.libraries[0] + ".sha1"), first_hops);
    for (std::size_t i = 1; i < c.libraries.size(); ++i) EXPECT_EQ(tls.count("GET", c.libraries[i] + ".sha1"), 0u);
  }
}

}  // namespace

namespace {

// Runs only the fetch and verify steps on a list made by hand, so no version is set in the
// configuration and no manifest is served.
TEST_F(GameFilesTest, PreparationStepsReportProgressOnTheLaunchChannel) {
  tarnavel::app::Endpoints endpoints;
  endpoints.game.version_manifest = server.url("/mc/game/version_manifest_v2.json");
  PrepareSteps steps;
  add_game_file_steps(steps, endpoints, {sleep.fn(), sleep.fn()});
  const std::string body = "payload";
  server.route("GET", "/p.bin", Reply::text(200, body));
  std::vector<AssetItem> files{
      AssetItem::asset({(root / "p.bin").string(), sha1(body), body.size(), server.url("/p.bin")})};

  LaunchChannel channel(kLaunchChannelCapacity);
  auto sender = channel.sender();  // held across both steps, as the preparation does
  auto fetched = block_on(steps.fetch_files(config, files, client(), sender));
  ASSERT_TRUE(fetched) << fetched.error().display();
  ASSERT_TRUE(block_on(steps.verify_files(config, files, sender)));
  EXPECT_EQ(slurp(root / "p.bin"), body);
  channel.close();
  std::vector<std::string> stages;
  while (auto event = block_on(channel.receive()))
    if (auto* b = std::get_if<corvane::net::BundleProgress>(&*event)) stages.push_back(b->stage);
  // A vector keeps the order of arrival, so this also shows that the fetch reports before the
  // verification, with one message each for the single file.
  EXPECT_EQ(stages, (std::vector<std::string>{"bundle", "verify"}));
}

}  // namespace
