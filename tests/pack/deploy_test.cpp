// pack_deploy_server through the command table with the real guard: a manual
// server in settings.json registers the loopback file host, a loopback file
// server serves the server pack, and the file-host fake records every upload.
#include "pack/pack_commands.hpp"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>

#include "app/args/pack_descriptor.hpp"
#include "app/fake_app.hpp"
#include "app/progress.hpp"
#include "app/settings_file.hpp"
#include "app/temp_folders.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/file_host_fake.hpp"
#include "fakes/test_ca.hpp"
#include "modcheck/jar_fixture.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/json/json.hpp"
#include "platform/zip/zip_builder.hpp"

#include <fstream>

namespace tarnavel::pack {
namespace {

namespace fs = std::filesystem;
namespace json = platform::json;
using fakes::FakeFileHost;
using fakes::Reply;

// One recorded deploy upload as its form fields ("file" is the content).
using Fields = std::map<std::string, std::string>;

// Common ground of the deploy tests: host takes the uploads, the two file servers answer
// downloads, and a test edits pack before it calls deploy(). Uploads and progress events pile up
// over a whole test, so a second deploy has to be checked at an offset or from the back.
class PackDeploy : public ::testing::Test {
 protected:
  // Declared first, so it is constructed before the servers and the app and destroyed after them.
  app::testing::TempFolders folders;
  FakeFileHost host;
  fakes::FakeServer files;
  // Serves HTTPS, which the refusal of a redirect from HTTPS to plain HTTP needs as its starting
  // point.
  fakes::FakeServer tls_files{{.tls = true}};
  app::CommandTable table;
  std::shared_ptr<app::testing::FakeApp> fake_app = std::make_shared<app::testing::FakeApp>();
  app::args::PackDescriptor pack;

  void SetUp() override {
    tarnavel::app::Endpoints endpoints;
    endpoints.test.extra_ca_pem = fakes::TestCa::shared().cert_pem();
    endpoints.test.connect_to = {tls_files.connect_to("files.example")};
    app::Settings s = app::default_settings(endpoints);
    s.directory_url = "";
    s.extra_directory_urls.clear();
    app::ServerListing manual;
    manual.id = "s1";
    manual.name = "s1";
    // The guard compares a deploy's manifest URL with registered hosts, so this has to be the same
    // host that deploy() uses by default.
    manual.manifest_url = manifest_url();
    s.manual_servers = {manual};
    // A fatal failure here also keeps the test body from running, so no test goes on without its
    // settings.
    ASSERT_TRUE(app::save_settings_file(s).has_value());
    host.serve_admin("s1", "tok");
    register_pack_commands(table, endpoints);
    pack.meta.name = "Deploy Pack";
    pack.meta.version = "1.0";
    // With this URL set, the deploy takes the ready-made server pack. Tests of the pack's own
    // files reset it.
    pack.server_pack_url = files.url("/server.zip");
  }

  std::string manifest_url() const { return host.base() + "/servers/s1/manifest.json"; }
  // The folder name comes from the pack's name and version: Deploy Pack and 1.0 become
  // deploy-pack-1-0. A test that plants leftovers here depends on the values set in SetUp.
  fs::path work() const { return folders.data() / "packs/deploy-pack-1-0"; }

  // Builds the archive in memory with uncompressed entries and puts it at the path that
  // pack.server_pack_url points to.
  void serve_pack(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<ziptest::RawEntry> raw;
    for (const auto& [name, body] : entries) raw.push_back(ziptest::stored(name, body));
    files.route("GET", "/server.zip", Reply::text(200, ziptest::build_zip(raw)));
  }

  // Sends the command as the app would, with its arguments as JSON text, and waits for the answer.
  // The callback holds answered by reference, which works because the function does not return
  // before the answer has arrived. A command that never answers would hang the test.
  app::Answer deploy(std::string url, bool include_unknown = false) {
    std::string args = json::write(json::Value(json::Object{
        {"manifestUrl", json::Value(std::move(url))},
        {"accessToken", json::Value("tok")},
        {"pack", *json::parse(json::encode(pack))},
        {"includeUnknown", json::Value(include_unknown)},
    }));
    std::promise<app::Answer> answered;
    app::dispatch(table, {"pack_deploy_server", std::move(args), false, fake_app,
                          [&](app::Answer a) { answered.set_value(std::move(a)); }});
    return answered.get_future().get();
  }

  app::Answer deploy() { return deploy(manifest_url()); }

  // Turns the host's recorded multipart uploads into maps that can be compared whole. Uploads that
  // the host refused are in the list as well, so its length counts attempts, not successes.
  std::vector<Fields> uploads() const {
    std::vector<Fields> out;
    for (const auto& u : host.uploads()) {
      EXPECT_EQ(u.target, "/admin/servers/s1/files");
      Fields f;
      for (const auto& p : u.parts) f[p.name] = p.content;
      out.push_back(std::move(f));
    }
    return out;
  }

  // Returns the raw payloads in the order they were sent, and checks on the way that no other
  // event was sent.
  std::vector<std::string> progress() const {
    std::vector<std::string> out;
    for (const auto& e : fake_app->events) {
      EXPECT_EQ(e.name, "pack-progress");
      out.push_back(e.payload);
    }
    return out;
  }
};

// Builds an expected line with the app's own writer, so a comparison rests on the values and not
// on how the JSON is laid out. The stage comes third here but first in the app's record.
std::string report(int current, int total, std::string stage, std::string message) {
  return app::pack_progress_json({std::move(stage), std::uint64_t(current), std::uint64_t(total), std::move(message)});
}

TEST_F(PackDeploy, TheGuardRefusesBeforeAnyWork) {
  serve_pack({{"config/a.toml", "a"}});
  // This server is on loopback like the real host but is not in the settings, so being local is
  // not enough to receive the token.
  fakes::FakeServer stranger;
  const std::pair<std::string, std::string> cases[] = {
      {"http://198.51.100.7/servers/s/manifest",
       "manifest is served over plaintext HTTP — refusing to send credentials"},
      {stranger.url("/servers/s1/manifest.json"), "host is not a registered filehost — refusing to send credentials"},
  };
  for (const auto& [url, text] : cases) {
    auto answer = deploy(url);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, text);
  }
  // The refusal has to come before any side effect: no request to any of the three servers, no
  // progress event and no work folder.
  EXPECT_EQ(host.total_requests(), 0u);
  EXPECT_TRUE(files.requests().empty());
  EXPECT_TRUE(stranger.requests().empty());
  EXPECT_TRUE(fake_app->events.empty());
  EXPECT_FALSE(fs::exists(folders.data() / "packs"));
}

TEST_F(PackDeploy, TheOfficialServerPackGoesUpWithoutServerJarsVersionsAndLibraries) {
  // Nine entries, of which four stay behind: the two server jars at the top, versions and
  // libraries. The mod bodies are not real jars and still go up as both, so an official pack's
  // mods are not scanned.
  serve_pack({{"server.jar", "s"},
              {"minecraft_server.1.20.1.jar", "m"},
              {"versions/1.20.1/1.20.1.jar", "v"},
              {"libraries/a.jar", "l"},
              {"mods/a.jar", "A"},
              {"mods/extra/b.jar", "B"},
              {"config/c.toml", "C"},
              {"resourcepacks/r.zip", "R"},
              {"start.bat", "S"}});
  auto answer = deploy();
  ASSERT_TRUE(answer.ok) << answer.value;
  // The configs count takes in whatever was uploaded and is not a mod: here the config file, the
  // resource pack and the start script.
  EXPECT_EQ(answer.value,
            R"({"uploaded":5,"skipped":4,"modsBoth":2,"modsServer":0,"modsClientOnly":0,"configs":3,"warnings":[]})");

  // The walk follows the system's listing order: compare as a set.
  std::set<Fields> sent;
  for (auto f : uploads()) sent.insert(f);
  // The category is the top folder and relpath is what follows it, so mods/extra/b.jar becomes
  // extra/b.jar while name is just b.jar. A file at the top level has the category root, and
  // resource packs are marked for the client side.
  auto up = [](std::string file, std::string name, std::string category, std::string side, std::string relpath) {
    return Fields{{"file", file}, {"name", name},       {"category", category},
                  {"side", side}, {"relpath", relpath}, {"required", "true"}};
  };
  EXPECT_EQ(sent,
            (std::set<Fields>{
                up("A", "a.jar", "mods", "both", "a.jar"), up("B", "b.jar", "mods", "both", "extra/b.jar"),
                up("C", "c.toml", "config", "both", "c.toml"), up("R", "r.zip", "resourcepacks", "client", "r.zip"),
                up("S", "start.bat", "root", "both", "start.bat")}));

  auto seen = progress();
  // Twelve lines: one for the download, one for the extraction, one per extracted file and one at
  // the end.
  ASSERT_EQ(seen.size(), 12u);
  EXPECT_EQ(seen[0], report(0, 1, "download", "Downloading official server pack"));
  EXPECT_EQ(seen[1], report(1, 1, "extract", "9 files extracted"));
  std::set<std::string> messages;
  // The current value is the number of files already handled, so it runs from 0 to 8. Files that
  // are left out report too, which is why versions shows up among the messages.
  for (int i = 0; i < 9; ++i) {
    auto p = json::parse(seen[2 + i]);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(*p->find("stage")->if_string(), "upload");
    EXPECT_EQ(json::write(*p->find("current")), std::to_string(i));
    EXPECT_EQ(json::write(*p->find("total")), "9");
    messages.insert(*p->find("message")->if_string());
  }
  EXPECT_EQ(messages.size(), 9u);
  EXPECT_TRUE(messages.contains("versions/1.20.1/1.20.1.jar"));
  EXPECT_EQ(seen[11], report(9, 9, "done", "Deploy complete"));
}

TEST_F(PackDeploy, OnlyThisRunsServerPackGoesUpAndRefusalsAreWarnings) {
  fs::create_directories(work() / "serverpack/mods");
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before the deploy starts. Its folder must exist already, since a stream does not create one.
  std::ofstream(work() / "serverpack/mods/stale.jar") << "old";
  // A server.jar inside a folder is ordinary content and goes up; only the one at the top of the
  // pack is left out.
  serve_pack({{"sub/server.jar", "inner"}, {"config/x.cfg", "x"}});
  host.refuse_deploy_file("s1", "x.cfg", FakeFileHost::host_error(507, "disk full"));
  auto answer = deploy();
  ASSERT_TRUE(answer.ok) << answer.value;
  // The second literal needs its own delimiter because the warning text contains a closing
  // parenthesis followed by a quote, which would end a plain raw string. The refused file counts
  // as skipped, and sub/server.jar is the one config.
  EXPECT_EQ(answer.value, R"({"uploaded":1,"skipped":1,"modsBoth":0,"modsServer":0,"modsClientOnly":0,"configs":1,)"
                          R"x("warnings":["config/x.cfg skipped (disk full)"]})x");
  auto sent = uploads();
  // Two attempts for one success: the refused x.cfg did reach the host.
  ASSERT_EQ(sent.size(), 2u);
  std::set<std::string> names{sent[0]["name"], sent[1]["name"]};
  EXPECT_EQ(names, (std::set<std::string>{"server.jar", "x.cfg"}));
  // The folder is emptied before extraction; otherwise a mod dropped from the pack would keep
  // going up from an earlier run.
  EXPECT_FALSE(fs::exists(work() / "serverpack/mods/stale.jar"));
}

TEST_F(PackDeploy, ServerPackDownloadFailuresUploadNothing) {
  files.route("GET", "/gone.zip", Reply::text(404, "no"));
  files.route("GET", "/broken.zip", Reply::text(503, "later"));
  // The redirect points to an archive that really is served, so following it would make the deploy
  // succeed and the test would notice.
  tls_files.route("GET", "/down.zip", Reply::redirect(302, files.url("/server.zip")));
  serve_pack({{"config/a.toml", "a"}});
  const std::pair<std::string, std::string> cases[] = {
      {files.url("/gone.zip"), "HTTP status client error (404 Not Found) for url (" + files.url("/gone.zip") + ")"},
      {files.url("/broken.zip"),
       "HTTP status server error (503 Service Unavailable) for url (" + files.url("/broken.zip") + ")"},
      {"http://203.0.113.9/server.zip", "unsupported pack download URL"},
  };
  // Three different failures, yet each one ends the deploy: a client error, a server error and a
  // plain HTTP address outside loopback, which is turned down by its URL.
  for (const auto& [url, text] : cases) {
    pack.server_pack_url = url;
    auto answer = deploy();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, text);
  }
  // The downgrade is refused: the deploy fails with that refusal, never
  // taking the redirect answer for the archive.
  pack.server_pack_url = "https://files.example/down.zip";
  auto answer = deploy();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "redirect to " + files.url("/server.zip") + " refused: https to plain http");
  EXPECT_EQ(files.count("GET", "/server.zip"), 0u);
  EXPECT_TRUE(host.uploads().empty());
}

// Makes a minimal Fabric mod whose environment is the star, meaning both sides. A different side
// in an upload therefore comes from the pack's own declaration.
std::string fabric_mod(const std::string& id) {
  return modtest::jar_bytes(
      {{"fabric.mod.json", R"({"schemaVersion":1,"id":")" + id + R"(","version":"1.0","environment":"*"})"}});
}

// Spells out the six form fields of an upload. The required flag travels as text, so it is
// compared as true or false in words.
Fields up(std::string file, std::string name, std::string category, std::string side, std::string relpath,
          bool required = true) {
  return Fields{{"file", file}, {"name", name},       {"category", category},
                {"side", side}, {"relpath", relpath}, {"required", required ? "true" : "false"}};
}

// The pack's own files: mods judged by the scan, other files by their
// declared sides, then the overrides' mods and files.
class PackDeployOwnFiles : public PackDeploy {
 protected:
  // Adds to the base setup. Taking away the server pack URL makes the deploy build its upload from
  // the listed files and the overrides in the archive.
  void SetUp() override {
    PackDeploy::SetUp();
    pack.server_pack_url.reset();
    pack.meta.mc_version = "1.20.1";
    pack.meta.loader = "fabric";
    const fs::path archive = folders.root / "p.mrpack";
    // The two override roots differ on purpose: a mod in the common one and a config file in the
    // server one, so each root has to be read for the counts to add up.
    ziptest::write_file(archive, ziptest::build_zip({ziptest::stored("modrinth.index.json", "{}"),
                                                     ziptest::stored("overrides/mods/o.jar", fabric_mod("o")),
                                                     ziptest::stored("server-overrides/config/o.cfg", "O")}));
    pack.archive_path = archive.string();
    pack.overrides_root = "overrides";
    pack.server_overrides_root = "server-overrides";
    using app::args::EnvSupport;
    add("mods/a.jar", fabric_mod("a"));
    // The download succeeds and its hash matches, so this file gets as far as the scan and fails
    // there.
    add("mods/y.jar", "not a jar");
    // The mod itself says both sides, but the pack rules out the server. The pack's word wins, and
    // the file goes up with side client.
    add("mods/c.jar", fabric_mod("c"), EnvSupport::unsupported);
    // No route is set for this file, so its download fails and it ends as a warning.
    add("mods/z.jar", "", EnvSupport::unsupported, false);
    // The returned reference is used at once, because the next add may move the vector's elements
    // and leave it dangling.
    add("resourcepacks/p.zip", "P", EnvSupport::unsupported).required = false;
    add("config/k.toml", "K");
    // Left by an earlier run: never uploaded.
    fs::create_directories(work() / "_ovr/config");
    std::ofstream(work() / "_ovr/config/stale.cfg") << "old";
  }

  // Lists a file in the pack under its real SHA-1 and, unless served is false, makes it available
  // for download. The reference it returns is valid until the next call.
  app::args::PackFile& add(std::string path, std::string body,
                           app::args::EnvSupport env_server = app::args::EnvSupport::required, bool served = true) {
    app::args::PackFile f;
    f.path = path;
    f.sha1 = platform::crypto::digest_hex(platform::crypto::DigestAlgorithm::Sha1, body);
    f.urls = {files.url("/" + path)};
    f.env_server = env_server;
    if (served) files.route("GET", "/" + path, Reply::text(200, body));
    pack.files.push_back(f);
    return pack.files.back();
  }
};

TEST_F(PackDeployOwnFiles, EveryFileGoesUpWithItsSideOrAWarning) {
  auto answer = deploy(manifest_url(), true);
  ASSERT_TRUE(answer.ok) << answer.value;
  // The eight files split into six uploads and two skips. The broken y.jar stays out even though
  // unknown mods were asked for: that switch does not cover a failed scan.
  EXPECT_EQ(answer.value,
            R"x({"uploaded":6,"skipped":2,"modsBoth":2,"modsServer":0,"modsClientOnly":1,"configs":3,)x"
            R"x("warnings":["mods/y.jar skipped (scan error)","mods/z.jar skipped (download missing)"]})x");
  // The order is fixed here: the pack's mods, its other files, then the overrides. An optional
  // file keeps its flag, so p.zip is sent with required set to false.
  const std::vector<Fields> expected{
      up(fabric_mod("a"), "a.jar", "mods", "both", "a.jar"),
      up(fabric_mod("c"), "c.jar", "mods", "client", "c.jar"),
      up("P", "p.zip", "resourcepacks", "client", "p.zip", false),
      up("K", "k.toml", "config", "both", "k.toml"),
      up(fabric_mod("o"), "o.jar", "mods", "both", "o.jar"),
      up("O", "o.cfg", "config", "both", "o.cfg"),
  };
  EXPECT_EQ(uploads(), expected);
  // One count over every file of the deploy, uploaded or skipped: the six
  // pack files, the overrides' mod and the overrides' file.
  std::vector<std::string> uploading;
  // The other stages have totals of their own, so just the upload lines are kept and written as
  // current/total.
  for (const auto& line : progress()) {
    auto p = json::parse(line);
    ASSERT_TRUE(p.has_value());
    if (*p->find("stage")->if_string() != "upload") continue;
    uploading.push_back(json::write(*p->find("current")) + "/" + json::write(*p->find("total")));
  }
  EXPECT_EQ(uploading, (std::vector<std::string>{"0/8", "1/8", "2/8", "3/8", "4/8", "5/8", "6/8", "7/8"}));
  EXPECT_EQ(progress().back(), report(8, 8, "done", "Deploy complete"));
}

TEST_F(PackDeployOwnFiles, ARefusedModEndsTheDeployARefusedFileWarns) {
  host.refuse_deploy_file("s1", "k.toml", FakeFileHost::host_error(507, "quota"));
  auto answer = deploy();
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_NE(answer.value.find(R"x("config/k.toml skipped (quota)")x"), std::string::npos) << answer.value;
  // The refused k.toml joins y.jar and z.jar among the skipped files, which takes the 6 and 2 of a
  // clean run to 5 and 3.
  EXPECT_NE(answer.value.find(R"("uploaded":5,"skipped":3)"), std::string::npos) << answer.value;

  // Unlike other files, a mod that the host refuses stops the deploy, and the answer carries the
  // host's own reason.
  host.refuse_deploy_file("s1", "c.jar", FakeFileHost::host_error(403, "no room"));
  answer = deploy();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "upload c.jar: no room");
  auto sent = uploads();
  // The first deploy made six attempts, the refused one included. The second sent a.jar and ended
  // at c.jar.
  ASSERT_EQ(sent.size(), 6u + 2u);
  EXPECT_EQ(sent.back()["name"], "c.jar");
}

// Paths spelled with a backslash or an empty segment name one file each: it
// goes up or is skipped, once, and reaches the host under its plain path.
TEST_F(PackDeployOwnFiles, OddlySpelledPathsHaveOneFate) {
  const std::pair<std::string, std::string> odd[] = {
      {"mods\\bs.jar", "/bs.jar"}, {"mods//x.jar", "/x.jar"}, {"config//e.toml", "/e.toml"}};
  for (const auto& [path, served] : odd) {
    // Cuts the slash and the .jar ending off to get the mod id: /bs.jar has 7 characters, so two
    // are taken from position 1, giving bs.
    const std::string body = path.ends_with(".jar") ? fabric_mod(served.substr(1, served.size() - 5)) : "E";
    // The listed path is not usable as a request path here, so add() sets no route, and the plain
    // one is filled in below.
    add(path, body, app::args::EnvSupport::required, false).urls = {files.url(served)};
    files.route("GET", served, Reply::text(200, body));
  }

  auto strict = deploy(manifest_url(), false);
  ASSERT_TRUE(strict.ok) << strict.value;
  // Without includeUnknown the two oddly spelled mods are held back as unverified. The config file
  // beside them is not a mod and goes up, which makes 7 uploads and 4 skips.
  EXPECT_EQ(strict.value,
            R"x({"uploaded":7,"skipped":4,"modsBoth":2,"modsServer":0,"modsClientOnly":1,"configs":4,"warnings":[)x"
            R"x("mods/y.jar skipped (scan error)","mods/z.jar skipped (download missing)",)x"
            R"x("mods\\bs.jar skipped (unverified)","mods//x.jar skipped (unverified)"]})x");
  auto sent = uploads();
  ASSERT_EQ(sent.size(), 7u);
  // Position 4 follows a.jar, c.jar, p.zip and k.toml. The doubled slash is gone, leaving e.toml
  // as relpath.
  EXPECT_EQ(sent[4], up("E", "e.toml", "config", "both", "e.toml"));
  for (const auto& u : sent) EXPECT_NE(u.at("name"), "bs.jar");

  auto lenient = deploy(manifest_url(), true);
  ASSERT_TRUE(lenient.ok) << lenient.value;
  EXPECT_NE(lenient.value.find(R"("uploaded":9,"skipped":2,"modsBoth":4,)"), std::string::npos) << lenient.value;
  sent = uploads();
  // The strict run's 7 uploads are still recorded, so the second run starts at offset 7. Mods go
  // first, which puts bs.jar and x.jar right after a.jar and c.jar, ahead of the other files.
  ASSERT_EQ(sent.size(), 7u + 9u);
  EXPECT_EQ(sent[7 + 2], up(fabric_mod("bs"), "bs.jar", "mods", "both", "bs.jar"));
  EXPECT_EQ(sent[7 + 3], up(fabric_mod("x"), "x.jar", "mods", "both", "x.jar"));
}

// With neither a server pack nor files, the deploy still succeeds and reports its first and last
// stage with a total of 0.
TEST_F(PackDeploy, AnEmptyPackDeploysNothing) {
  pack.server_pack_url.reset();
  auto answer = deploy();
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value,
            R"({"uploaded":0,"skipped":0,"modsBoth":0,"modsServer":0,"modsClientOnly":0,"configs":0,"warnings":[]})");
  EXPECT_EQ(progress(), (std::vector<std::string>{report(0, 0, "download", "Preparing downloads"),
                                                  report(0, 0, "done", "Deploy complete")}));
  EXPECT_TRUE(host.uploads().empty());
}

}  // namespace
}  // namespace tarnavel::pack
