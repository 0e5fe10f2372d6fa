#include "sync/sync_commands.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/fake_app.hpp"
#include "fakes/file_host_fake.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/runtime.hpp"
#include "sync/sync.hpp"

namespace tarnavel::sync {
namespace {

namespace fs = std::filesystem;
namespace json = platform::json;
using app::testing::FakeApp;
using fakes::FakeFileHost;
using fakes::HostedFile;
using fakes::Reply;

const std::string kServer = "srv";

std::string sha1(const std::string& bytes) {
  return platform::crypto::digest_hex(platform::crypto::DigestAlgorithm::Sha1, bytes);
}

tarnavel::app::Endpoints test_endpoints() {
  tarnavel::app::Endpoints e;
  e.test.extra_ca_pem = fakes::TestCa::shared().cert_pem();
  return e;
}

struct Outcome {
  app::Answer answer;
  std::vector<FakeApp::Event> events;
  std::size_t events_at_answer = 0;
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      auto v = json::parse(e.payload);
      out.push_back(std::to_string(*v->find("current")->as_u64()) + "/" + std::to_string(*v->find("total")->as_u64()) +
                    " " + *v->find("message")->if_string());
    }
    return out;
  }
};

// sync_mods through the dispatcher, as the page calls it.
Outcome sync_mods(const std::string& manifest_url, const fs::path& game_dir,
                  const tarnavel::app::Endpoints& endpoints = test_endpoints()) {
  app::CommandTable table;
  register_sync_commands(table, endpoints);
  auto fake = std::make_shared<FakeApp>();
  json::Object args;
  args.push_back("manifestUrl", json::Value(manifest_url));
  args.push_back("gameDir", json::Value(game_dir.string()));
  std::promise<std::pair<app::Answer, std::size_t>> answered;
  app::dispatch(table,
                {"sync_mods", json::write(json::Value(std::move(args))), false, fake, [&answered, fake](app::Answer a) {
                   answered.set_value({std::move(a), fake->events.size()});
                 }});
  auto [answer, at] = answered.get_future().get();
  return {std::move(answer), fake->events, at};
}

class SyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "tarnavel-sync.XXXXXX").string();
    dir_ = fs::path(::mkdtemp(templ.data())) / "game";
    // The command keeps what the prune takes out under the data folder.
    ::setenv("XDG_DATA_HOME", (dir_.parent_path() / "data").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(dir_.parent_path());
  }
  fs::path removed_root() const { return dir_.parent_path() / "data" / "tarnavel" / "removed-files"; }
  // Every file kept aside for the game directory, as "<sync>/<place>", and
  // the syncs' folders.
  std::vector<std::string> removed(std::vector<std::string>* syncs = nullptr) const {
    std::vector<std::string> out;
    const fs::path game = RemovedFiles::game_folder(removed_root(), dir_);
    if (!fs::exists(game)) return out;
    for (const auto& e : fs::recursive_directory_iterator(game)) {
      const fs::path rel = fs::relative(e.path(), game);
      if (syncs && rel.parent_path().empty()) syncs->push_back(rel.string());
      if (!e.is_directory()) out.push_back(rel.string());
    }
    std::ranges::sort(out);
    if (syncs) std::ranges::sort(*syncs);
    return out;
  }

  void put(const fs::path& rel, const std::string& content = "old") {
    fs::create_directories((dir_ / rel).parent_path());
    std::ofstream(dir_ / rel, std::ios::binary) << content;
  }
  std::string read(const fs::path& rel) const {
    std::ifstream in(dir_ / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool has(const fs::path& rel) const { return fs::exists(fs::symlink_status(dir_ / rel)); }
  // Every name below the game directory (leftover temporary files show up here).
  std::vector<std::string> tree() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) out.push_back(fs::relative(e.path(), dir_).string());
    std::ranges::sort(out);
    return out;
  }

  Outcome run() { return sync_mods(host_.manifest_url(kServer), dir_); }

  FakeFileHost host_;
  fs::path dir_;
};

TEST_F(SyncTest, BringsTheGameDirectoryInLineWithTheManifest) {
  put("mods/keep.jar", "K");
  put("mods/old.jar");
  put("mods/srv.jar");
  put("mods/empty/deeper/.keep");
  fs::remove(dir_ / "mods/empty/deeper/.keep");
  put("config/stale.cfg", "stale");
  put("resourcepacks/pack.zip");
  fs::create_directories(dir_ / "shaderpacks");
  put("options.txt");
  put("saves/world/level.dat");
  host_.publish(kServer, {
                             {.filename = "keep.jar", .content = "K"},
                             {.filename = "sub\\x.jar", .content = "X"},
                             {.filename = "com0.txt", .content = "C", .category = "config"},
                             {.filename = "srv.jar", .content = "S", .side = "server"},
                             {.filename = "Srv2.jar", .content = "S2", .side = "Server"},
                             {.filename = "mods/rooted.jar", .content = "R", .category = "root"},
                             {.filename = "stale.cfg", .content = "fresh", .category = "config"},
                         });
  Outcome first = run();
  ASSERT_TRUE(first.answer.ok) << first.answer.value;
  EXPECT_EQ(first.answer.value, "null");
  const std::vector<std::string> synced = {"0/6 6 files to sync", "1/6 synced keep.jar", "2/6 synced sub\\x.jar",
                                           "3/6 synced com0.txt", "4/6 synced Srv2.jar", "5/6 synced mods/rooted.jar",
                                           "6/6 synced stale.cfg"};
  // The unlisted files were moved aside, not deleted, and each move is told
  // with the place it went to.
  std::vector<std::string> syncs;
  EXPECT_EQ(removed(&syncs).size(), 3u);
  ASSERT_EQ(syncs.size(), 1u);
  const fs::path kept = RemovedFiles::game_folder(removed_root(), dir_) / syncs[0];
  EXPECT_EQ(removed(), (std::vector<std::string>{syncs[0] + "/mods/old.jar", syncs[0] + "/mods/srv.jar",
                                                 syncs[0] + "/resourcepacks/pack.zip"}));
  const std::vector<std::string> all = first.messages();
  ASSERT_EQ(all.size(), 10u);
  std::vector<std::string> told(all.begin() + 7, all.end());
  std::ranges::sort(told);
  EXPECT_EQ(told, (std::vector<std::string>{
                      "6/6 moved mods/old.jar to " + (kept / "mods/old.jar").string(),
                      "6/6 moved mods/srv.jar to " + (kept / "mods/srv.jar").string(),
                      "6/6 moved resourcepacks/pack.zip to " + (kept / "resourcepacks/pack.zip").string()}));
  std::ifstream moved(kept / "mods/old.jar");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}), "old");
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 7), synced);
  EXPECT_EQ(first.events_at_answer, 10u);
  EXPECT_EQ(first.events[0].name, "sync-progress");
  EXPECT_EQ(first.events[2].payload, R"({"current":2,"total":6,"message":"synced sub\\x.jar","gameDir":)" +
                                         json::write(json::Value(dir_.string())) + "}");
  // Every line names the game folder it is of.
  for (const auto& e : first.events)
    EXPECT_EQ(*json::parse(e.payload)->find("gameDir")->if_string(), dir_.string()) << e.payload;

  EXPECT_EQ(host_.server().count("GET", FakeFileHost::file_path(kServer, 0)), 0u);  // up to date
  EXPECT_EQ(host_.server().count("GET", FakeFileHost::file_path(kServer, 3)), 0u);  // server side
  EXPECT_EQ(host_.file_requests(kServer), 5u);
  EXPECT_EQ(tree(), (std::vector<std::string>{"config", "config/com0.txt", "config/stale.cfg", "mods", "mods/Srv2.jar",
                                              "mods/keep.jar", "mods/rooted.jar", "mods/sub", "mods/sub/x.jar",
                                              "options.txt", "resourcepacks", "saves", "saves/world",
                                              "saves/world/level.dat", "shaderpacks"}));
  EXPECT_EQ(read("mods/sub/x.jar"), "X");
  EXPECT_EQ(read("config/stale.cfg"), "fresh");
  EXPECT_EQ(read("mods/rooted.jar"), "R");

  const std::size_t before = host_.total_requests();
  Outcome second = run();
  ASSERT_TRUE(second.answer.ok) << second.answer.value;
  EXPECT_EQ(second.messages(), synced);
  EXPECT_EQ(host_.total_requests(), before + 1);
  EXPECT_EQ(host_.manifest_requests(kServer), 2u);
}

// Repeated separators and inner "." name the same file on disk; the prune
// must not delete what the same run just wrote.
TEST_F(SyncTest, FilenamesWithRedundantSeparatorsAreKeptByThePrune) {
  host_.publish(kServer, {{.filename = "d//x.jar", .content = "X"},
                          {.filename = "d/./y.jar", .content = "Y"},
                          {.filename = "mods\\z.jar", .content = "Z", .category = "root"}});
  Outcome out = run();
  ASSERT_TRUE(out.answer.ok) << out.answer.value;
  EXPECT_EQ(tree(), (std::vector<std::string>{"mods", "mods/d", "mods/d/x.jar", "mods/d/y.jar", "mods/z.jar"}));
}

TEST_F(SyncTest, AManifestWithNothingToKeepEmptiesTheManagedFolders) {
  put("mods/a.jar");
  put("config/x/y.cfg");
  put("options.txt");
  host_.publish(kServer, {{.filename = "a.jar", .content = "A", .side = "server"}});
  Outcome out = run();
  ASSERT_TRUE(out.answer.ok) << out.answer.value;
  ASSERT_EQ(out.messages().size(), 3u);  // and the two files moved aside
  EXPECT_EQ(out.messages()[0], "0/0 0 files to sync");
  EXPECT_EQ(out.events[0].payload, R"({"current":0,"total":0,"message":"0 files to sync","gameDir":)" +
                                       json::write(json::Value(dir_.string())) + "}");
  EXPECT_EQ(tree(), (std::vector<std::string>{"config", "mods", "options.txt"}));
  EXPECT_EQ(removed().size(), 2u);
}

// Each case fails the sync at its one entry: nothing is written, no file
// is fetched, the unlisted file stays (no prune) and only the first event
// was sent.
TEST_F(SyncTest, EntriesRefusedBeforeAnyRequest) {
  struct Case {
    HostedFile file;
    std::string error;
  };
  const Case cases[] = {
      {{.filename = "a.jar", .category = "Mods"}, "unknown manifest category: Mods"},
      {{.filename = "a.jar", .category = ""}, "unknown manifest category: "},
      {{.filename = "a.jar", .category = "../mods"}, "unsafe manifest filename: ../mods"},
      {{.filename = "../x.jar", .category = "Nope"}, "unsafe manifest filename: ../x.jar"},
      {{.filename = "sub/nul.jar"}, "unsafe manifest filename: sub/nul.jar"},
  };
  put("mods/unlisted.jar");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    host_.publish(kServer, {c.file});
    Outcome out = run();
    EXPECT_FALSE(out.answer.ok);
    EXPECT_EQ(out.answer.value, c.error);
    EXPECT_EQ(out.messages(), (std::vector<std::string>{"0/1 1 files to sync"}));
  }
  EXPECT_EQ(host_.file_requests(kServer), 0u);
  EXPECT_EQ(tree(), (std::vector<std::string>{"mods", "mods/unlisted.jar"}));
}

TEST_F(SyncTest, ADigestMismatchWritesNothingAndPrunesNothing) {
  put("mods/unlisted.jar");
  const std::string upper = "CA7D8C2A3F0E4E6E5C8B0A0D1F9B5C6A7E8D9F00";
  host_.publish(kServer, {{.filename = "a.jar", .content = "A", .sha1 = upper}});
  Outcome out = run();
  EXPECT_FALSE(out.answer.ok);
  EXPECT_EQ(out.answer.value, "sha1 mismatch for a.jar (expected " + upper + ", got " + sha1("A") + ")");
  // Upper-case hex is never up to date, even for the right digest.
  std::string right = sha1("A");
  for (char& c : right) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  put("mods/a.jar", "A");
  host_.publish(kServer, {{.filename = "a.jar", .content = "A", .sha1 = right}});
  out = run();
  EXPECT_EQ(out.answer.value, "sha1 mismatch for a.jar (expected " + right + ", got " + sha1("A") + ")");
  EXPECT_EQ(host_.file_requests(kServer), 2u);
  EXPECT_EQ(tree(), (std::vector<std::string>{"mods", "mods/a.jar", "mods/unlisted.jar"}));
}

TEST_F(SyncTest, AFailureAtTheThirdOfFiveEntriesKeepsTheFirstTwoAndPrunesNothing) {
  put("mods/unlisted.jar");
  std::vector<HostedFile> files;
  for (int i = 1; i <= 5; ++i) files.push_back({.filename = std::to_string(i) + ".jar", .content = std::to_string(i)});
  host_.publish(kServer, files);
  host_.set_file_reply(kServer, 2, Reply::text(500, "boom"));
  Outcome out = run();
  EXPECT_EQ(out.answer.value, "download failed: 500 Internal Server Error");
  EXPECT_EQ(out.messages(), (std::vector<std::string>{"0/5 5 files to sync", "1/5 synced 1.jar", "2/5 synced 2.jar"}));
  EXPECT_EQ(tree(), (std::vector<std::string>{"mods", "mods/1.jar", "mods/2.jar", "mods/unlisted.jar"}));
  EXPECT_EQ(host_.file_requests(kServer), 3u);
}

TEST_F(SyncTest, ManifestFailures) {
  struct Case {
    Reply reply;
    std::string error;
  };
  const Case cases[] = {
      {Reply::text(404, "no"), "manifest fetch failed: 404 Not Found"},
      {Reply::text(599, "odd"), "manifest fetch failed: 599 <unknown status code>"},
      {Reply::text(200, "[]"), "invalid length 1, expected struct ServerManifest with 10 elements at line 1 column 2"},
  };
  for (const Case& c : cases) {
    host_.set_manifest_reply(kServer, c.reply);
    Outcome out = run();
    EXPECT_EQ(out.answer.value, c.error);
    EXPECT_TRUE(out.events.empty());
  }
  EXPECT_FALSE(has(""));  // not even the game directory was made
}

TEST_F(SyncTest, AnHttpsManifestRedirectedToHttpIsNotFollowed) {
  FakeFileHost tls({.tls = true});
  host_.publish(kServer, {});
  tls.set_manifest_reply(kServer, Reply::redirect(302, host_.manifest_url(kServer)));
  Outcome out = sync_mods(tls.manifest_url(kServer), dir_);
  EXPECT_EQ(out.answer.value,
            "manifest fetch failed: redirect to " + host_.manifest_url(kServer) + " refused: https to plain http");
  EXPECT_EQ(host_.total_requests(), 0u);

  // Over https itself the sync works, and entry URLs may be plain http.
  tls.publish(kServer, {{.filename = "a.jar", .content = "A", .url = host_.file_url(kServer, 0)}});
  host_.set_file_reply(kServer, 0, FakeFileHost::file_reply("A"));
  out = sync_mods(tls.manifest_url(kServer), dir_);
  ASSERT_TRUE(out.answer.ok) << out.answer.value;
  EXPECT_EQ(read("mods/a.jar"), "A");
}

TEST_F(SyncTest, APublicPlainHttpManifestIsRefusedBeforeAnyRequest) {
  host_.publish(kServer, {});
  tarnavel::app::Endpoints e = test_endpoints();
  e.test.connect_to = {host_.server().connect_to("files.example", host_.server().port())};
  const std::string url = "http://files.example:" + std::to_string(host_.server().port()) +
                          FakeFileHost::manifest_path(kServer);
  Outcome out = sync_mods(url, dir_, e);
  EXPECT_EQ(out.answer.value, "manifest is served over plaintext HTTP — refusing to sync");
  EXPECT_TRUE(out.events.empty());
  EXPECT_EQ(host_.total_requests(), 0u);
  // The same host by a private address goes through.
  out = sync_mods(host_.manifest_url(kServer), dir_, e);
  EXPECT_TRUE(out.answer.ok) << out.answer.value;
}

// No digest vouches for a manifest: a redirect of it, as its first address,
// goes only to an address the rule allows, and the refusal names it before
// anything is asked there; the player's files stay as they were. An address
// the parser cannot read is refused before any request.
TEST_F(SyncTest, AManifestRedirectedToAPublicPlainHttpNameIsRefused) {
  put("mods/players-mod.jar", "mine");
  const std::string away = "http://example-public.invalid/manifest.json";
  host_.set_manifest_reply(kServer, Reply::redirect(302, away));
  Outcome out = sync_mods(host_.manifest_url(kServer), dir_);
  EXPECT_EQ(out.answer.value,
            "redirect to " + away +
                " refused: plain http outside this machine and its local network (the manifest has no digest)");
  EXPECT_EQ(host_.total_requests(), 1u);
  EXPECT_EQ(read("mods/players-mod.jar"), "mine");

  const std::string unreadable = "http://xn--a.example-public.net/manifest.json";
  out = sync_mods(unreadable, dir_);
  EXPECT_EQ(out.answer.value,
            "fetch of " + unreadable + " refused: not an address this program can read (the manifest has no digest)");
  EXPECT_EQ(host_.total_requests(), 1u);
}

TEST_F(SyncTest, ArgumentsThatDoNotDecodeOpenNoChannel) {
  app::CommandTable table;
  register_sync_commands(table, test_endpoints());
  auto fake = std::make_shared<FakeApp>();
  std::promise<app::Answer> answered;
  app::dispatch(table, {"sync_mods", R"({"manifestUrl":"x","gameDir":3})", false, fake,
                        [&](app::Answer a) { answered.set_value(std::move(a)); }});
  auto answer = answered.get_future().get();
  EXPECT_EQ(answer.value,
            "invalid args `gameDir` for command `sync_mods`: invalid type: integer `3`, expected a string");
  EXPECT_TRUE(fake->events.empty());
}

// A folder outside the game directory that the player shares between games
// through links.
class LinkedSyncTest : public SyncTest {
 protected:
  void SetUp() override {
    SyncTest::SetUp();
    shared_ = dir_.parent_path() / "shared";
    fs::create_directories(shared_);
    std::ofstream(shared_ / "mine.zip") << "player's";
  }
  void link(const fs::path& rel, const fs::path& to) {
    fs::create_directories((dir_ / rel).parent_path());
    fs::create_symlink(to, dir_ / rel);
  }
  std::vector<std::string> shared_files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(shared_))
      out.push_back(fs::relative(e.path(), shared_).string());
    std::ranges::sort(out);
    return out;
  }
  fs::path shared_;
};

// A linked folder where the sync would write or prune: refused before any
// change, whichever way the link is met; the player's files stay where
// they are, in the shared folder and in the game directory alike.
TEST_F(LinkedSyncTest, AFolderThatIsALinkIsRefusedBeforeAnyChange) {
  struct Case {
    fs::path link;
    HostedFile file;
    std::string error;
  };
  const std::string to = " is a link to " + shared_.string() + "; refusing to sync";
  const Case cases[] = {
      {"resourcepacks", {.filename = "r.zip", .content = "R", .category = "resourcepacks"}, "resourcepacks" + to},
      {"mods/linkdir", {.filename = "linkdir/evil.jar", .content = "E"}, "mods/linkdir" + to},
      {"mods/a/b", {.filename = "a\\b\\c\\evil.jar", .content = "E"}, "mods/a/b" + to},
      {"saves", {.filename = "saves/evil.dat", .content = "E", .category = "root"}, "saves" + to},
  };
  put("mods/unlisted.jar");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    link(c.link, shared_);
    host_.publish(kServer, {{.filename = "first.jar", .content = "F"}, c.file});
    Outcome out = run();
    EXPECT_FALSE(out.answer.ok);
    EXPECT_EQ(out.answer.value, c.error);
    EXPECT_EQ(shared_files(), (std::vector<std::string>{"mine.zip"}));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / c.link)));
    EXPECT_FALSE(has("mods/first.jar"));
    EXPECT_FALSE(has("config/a.cfg"));
    fs::remove(dir_ / c.link);
  }
  EXPECT_EQ(host_.file_requests(kServer), 0u);
  EXPECT_TRUE(has("mods/unlisted.jar"));
}

// A managed folder that is a link is left alone when no entry goes into it
// (nothing in it is pruned) or when its entries are up to date through the
// link and nothing in it is unlisted; one where a file must be written or
// pruned is refused, naming where it points, also inside the game directory.
TEST_F(LinkedSyncTest, ALinkedFolderNoEntryGoesIntoIsLeftAlone) {
  link("shaderpacks", shared_);
  put("mods/unlisted.jar");
  host_.publish(kServer, {{.filename = "a.jar", .content = "A"}});
  Outcome out = run();
  ASSERT_TRUE(out.answer.ok) << out.answer.value;
  EXPECT_EQ(read("mods/a.jar"), "A");
  EXPECT_FALSE(has("mods/unlisted.jar"));
  EXPECT_EQ(shared_files(), (std::vector<std::string>{"mine.zip"}));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "shaderpacks")));

  fs::rename(dir_ / "mods", dir_ / "mods-1.20");
  link("mods", "mods-1.20");
  out = run();
  ASSERT_TRUE(out.answer.ok) << out.answer.value;  // up to date through the link
  EXPECT_EQ(host_.file_requests(kServer), 1u);
  put("mods-1.20/extra.jar");
  out = run();
  EXPECT_EQ(out.answer.value, "mods is a link to mods-1.20; refusing to sync");
  EXPECT_TRUE(has("mods-1.20/extra.jar"));
  fs::remove(dir_ / "mods-1.20/extra.jar");
  host_.publish(kServer, {{.filename = "a.jar", .content = "B"}});
  out = run();
  EXPECT_EQ(out.answer.value, "mods is a link to mods-1.20; refusing to sync");
  EXPECT_EQ(read("mods-1.20/a.jar"), "A");
}

// Links inside the managed folders are entries of their own: one in an
// entry's place is replaced by the file (also when its target holds the
// right content), and one the manifest does not list goes as a link.
TEST_F(LinkedSyncTest, LinksBelowManagedFoldersAreReplacedOrRemovedNeverFollowed) {
  std::ofstream(shared_ / "a.jar") << "A";
  std::ofstream(shared_ / "b.jar") << "old";
  link("mods/a.jar", shared_ / "a.jar");
  link("mods/b.jar", shared_ / "b.jar");
  link("mods/stray", shared_);
  link("config/gone.cfg", shared_ / "missing");
  host_.publish(kServer, {{.filename = "a.jar", .content = "A"}, {.filename = "b.jar", .content = "B"}});
  Outcome out = run();
  ASSERT_TRUE(out.answer.ok) << out.answer.value;
  EXPECT_EQ(host_.file_requests(kServer), 2u);
  EXPECT_EQ(tree(), (std::vector<std::string>{"config", "mods", "mods/a.jar", "mods/b.jar"}));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir_ / "mods/a.jar")));
  EXPECT_EQ(read("mods/a.jar"), "A");
  EXPECT_EQ(read("mods/b.jar"), "B");
  EXPECT_EQ(shared_files(), (std::vector<std::string>{"a.jar", "b.jar", "mine.zip"}));
  std::ifstream in(shared_ / "b.jar");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
}

// An empty or relative game directory would be wherever the process runs:
// refused before the manifest is asked for, and nothing there is touched.
TEST_F(SyncTest, AGameDirectoryThatIsNotAnAbsolutePathIsRefused) {
  const fs::path here = dir_.parent_path() / "cwd";
  fs::create_directories(here / "config");
  std::ofstream(here / "config" / "keep.cfg") << "k";
  const fs::path before = fs::current_path();
  fs::current_path(here);
  host_.publish(kServer, {});
  struct Case {
    std::string dir;
    std::string error;
  };
  const Case cases[] = {
      {"", "no game folder given"},
      {".", "game folder \".\" is not an absolute path"},
      {"config/..", "game folder \"config/..\" is not an absolute path"},
  };
  for (const Case& c : cases) {
    Outcome out = sync_mods(host_.manifest_url(kServer), c.dir);
    EXPECT_EQ(out.answer.value, c.error);
    EXPECT_TRUE(out.events.empty());
  }
  fs::current_path(before);
  EXPECT_EQ(host_.total_requests(), 0u);
  EXPECT_TRUE(fs::exists(here / "config" / "keep.cfg"));
}

// The sync run directly, with a client whose stall guard is short and with
// deletions that can be made to fail.
platform::Result<void> sync_direct(const std::string& url, const fs::path& dir, FileOps ops = system_file_ops(),
                                   std::shared_ptr<FakeApp> fake = std::make_shared<FakeApp>()) {
  platform::http::ClientOptions o;
  o.stall_timeout = std::chrono::seconds(1);
  auto client = platform::http::Client::create(std::move(o));
  return platform::runtime::block_on(sync_with_events(fake, std::move(*client), url, dir, std::move(ops)));
}

TEST_F(SyncTest, AStalledOrCutBodyLeavesNoFileBehind) {
  put("mods/unlisted.jar");
  const std::string body(64 * 1024, 'b');
  host_.publish(kServer, {{.filename = "a.jar", .content = body}});
  Reply stall = FakeFileHost::file_reply(body);
  stall.drip_bytes = 1;  // the body starts, then falls silent past the guard
  stall.drip_interval = std::chrono::milliseconds(4000);
  Reply cut = FakeFileHost::file_reply(body);
  cut.cut_after = body.size() / 2;
  for (const Reply& reply : {stall, cut}) {
    host_.set_file_reply(kServer, 0, reply);
    auto r = sync_direct(host_.manifest_url(kServer), dir_);
    ASSERT_FALSE(r);
    EXPECT_FALSE(platform::error_string(r.error()).empty());
    if (reply.drip_bytes > 0) {
      EXPECT_TRUE(
          platform::error_string(r.error()).ends_with("failed: the server stalled: no data arrived for 1 seconds"))
          << platform::error_string(r.error());
    }
    EXPECT_EQ(tree(), (std::vector<std::string>{"mods", "mods/unlisted.jar"}));
  }
}

// The sync takes what a killed writer left under the program's own
// temporary names (nobody holds them), never one a running writer holds
// (another copy of the program, whatever its process id), and never a
// player's file or folder of another name, also not when the sync is then
// refused.
TEST_F(SyncTest, OnlyUnheldTemporariesOfTheProgramGo) {
  const auto temp = [](const std::string& name, char digit) {
    return name + ".tarnavel-" + std::string(16, digit) + ".tmp";
  };
  const std::string running = "mods/" + temp("big.jar", '1');
  const std::string gone = "mods/" + temp("big.jar", '2');
  const std::string top_gone = temp("servers.dat", '3');
  const std::vector<std::string> players = {"notes.2024-05.tmp", "world-backup.32775-1.tmp", "servers.20241216-2.tmp",
                                            "Survival.20240101-1.tmp/level.dat",
                                            "Survival.20240101-1.tmp/region/r.0.0.mca"};
  for (const std::string& p : players) put(p, "player's " + p);
  put(running);
  put(gone);
  put(top_gone);
  const int holder = ::open((dir_ / running).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  // Refused first: nothing changes, the leftover at the top level included.
  fs::create_directories(dir_.parent_path() / "elsewhere");
  fs::rename(dir_ / "mods", dir_.parent_path() / "elsewhere" / "mods");
  fs::create_symlink(dir_.parent_path() / "elsewhere" / "mods", dir_ / "mods");
  host_.publish(kServer, {{.filename = "a.jar", .content = "A"}});
  auto refused = sync_direct(host_.manifest_url(kServer), dir_);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(has(top_gone));
  fs::remove(dir_ / "mods");
  fs::rename(dir_.parent_path() / "elsewhere" / "mods", dir_ / "mods");

  host_.publish(kServer, {});
  auto r = sync_direct(host_.manifest_url(kServer), dir_);
  ::close(holder);
  ASSERT_TRUE(r) << platform::error_string(r.error());
  std::vector<std::string> expected = {"Survival.20240101-1.tmp", "Survival.20240101-1.tmp/region", "mods", running};
  for (const std::string& p : players) expected.push_back(p);
  std::ranges::sort(expected);
  EXPECT_EQ(tree(), expected);
  for (const std::string& p : players) EXPECT_EQ(read(p), "player's " + p);
}

// A file that cannot be moved aside stays where it is, the sync succeeds
// and says so; without a folder for removed files nothing is touched.
TEST_F(SyncTest, AFailedMoveLeavesTheFileAndTheSyncSucceeds) {
  put("mods/locked.jar");
  put("mods/gone.jar");
  put("mods/held/inner.jar");
  host_.publish(kServer, {});
  auto none = sync_direct(host_.manifest_url(kServer), dir_);
  ASSERT_TRUE(none) << platform::error_string(none.error());
  EXPECT_EQ(tree().size(), 5u);

  FileOps ops = system_file_ops(removed_root());
  ops.move_file = [inner = ops.move_file](const platform::fs::DirHandle& from, const std::string& name,
                                          const platform::fs::DirHandle& to, const std::string& to_name) {
    return name == "locked.jar" || name == "inner.jar" ? platform::fail("refused on cue")
                                                       : inner(from, name, to, to_name);
  };
  auto fake = std::make_shared<FakeApp>();
  auto r = sync_direct(host_.manifest_url(kServer), dir_, ops, fake);
  ASSERT_TRUE(r) << platform::error_string(r.error());
  EXPECT_EQ(tree(), (std::vector<std::string>{"mods", "mods/held", "mods/held/inner.jar", "mods/locked.jar"}));
  ASSERT_EQ(removed().size(), 1u);
  EXPECT_TRUE(removed()[0].ends_with("/mods/gone.jar"));
  const auto told = Outcome{{}, fake->events, 0}.messages();
  EXPECT_NE(std::ranges::find(told, "0/0 kept mods/locked.jar: refused on cue"), told.end());
}

// Each sync that moves files gets a folder of its own; the newest few are
// kept, older ones go.
TEST_F(SyncTest, TheNewestSyncsOfRemovedFilesAreKept) {
  host_.publish(kServer, {});
  for (std::size_t i = 0; i < kRemovedSyncsKept + 2; ++i) {
    put("mods/stray-" + std::to_string(i) + ".jar", std::to_string(i));
    Outcome out = run();
    ASSERT_TRUE(out.answer.ok) << out.answer.value;
  }
  std::vector<std::string> syncs;
  auto files = removed(&syncs);
  ASSERT_EQ(syncs.size(), kRemovedSyncsKept);
  ASSERT_EQ(files.size(), kRemovedSyncsKept);
  for (std::size_t i = 0; i < kRemovedSyncsKept; ++i)
    EXPECT_EQ(files[i], syncs[i] + "/mods/stray-" + std::to_string(i + 2) + ".jar");
}

// Kept syncs named by a clock that once ran ahead never make the sync in
// progress lose what it moved: the order is the syncs' own count. A copy
// a killed move left in a kept sync's folder goes with the next sync.
TEST_F(SyncTest, ClockAheadSyncsNeverTrimTheSyncInProgress) {
  const fs::path game = RemovedFiles::game_folder(removed_root(), dir_);
  for (int i = 1; i <= static_cast<int>(kRemovedSyncsKept); ++i)
    fs::create_directories(game / ("20270101-000000-00" + std::to_string(i)) / "mods");
  const fs::path leftover = game / "20270101-000000-005" / "mods" / "big.jar.tarnavel-0123456789abcdef.tmp";
  std::ofstream(leftover) << "half";
  put("mods/players-mod.jar", "mine");
  host_.publish(kServer, {});
  Outcome out = run();
  ASSERT_TRUE(out.answer.ok) << out.answer.value;
  std::string moved;
  for (const std::string& m : out.messages())
    if (m.starts_with("0/0 moved mods/players-mod.jar to "))
      moved = m.substr(std::string("0/0 moved mods/players-mod.jar to ").size());
  ASSERT_FALSE(moved.empty());
  std::ifstream kept(moved);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mine") << moved;
  EXPECT_TRUE(fs::path(moved).parent_path().parent_path().filename().string().starts_with("000001-"));
  std::vector<std::string> syncs;
  removed(&syncs);
  EXPECT_EQ(syncs.size(), kRemovedSyncsKept);
  EXPECT_FALSE(fs::exists(game / "20270101-000000-001"));
  EXPECT_FALSE(fs::exists(leftover));
}

TEST_F(SyncTest, ASlowPageHoldsTheSyncAtSixtyFourUndeliveredValues) {
  constexpr int kEntries = 100;
  std::vector<HostedFile> files;
  for (int i = 0; i < kEntries; ++i) files.push_back({.filename = std::to_string(i) + ".jar", .content = "c"});
  host_.publish(kServer, files);
  auto fake = std::make_shared<FakeApp>();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  fake->before_emit = [released] { released.wait(); };
  auto done = std::async(std::launch::async,
                         [&] { return sync_direct(host_.manifest_url(kServer), dir_, system_file_ops(), fake); });

  // One value sits in the blocked emit and 64 in the channel; the sync has
  // handled the entry whose "synced" it cannot send.
  for (int i = 0; i < 500 && host_.file_requests(kServer) < 65; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(host_.file_requests(kServer), 65u);
  EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  release.set_value();
  auto r = done.get();
  ASSERT_TRUE(r) << platform::error_string(r.error());
  ASSERT_EQ(fake->events.size(), kEntries + 1u);  // all delivered before the sync returned
  for (int i = 0; i <= kEntries; ++i) {
    auto v = json::parse(fake->events[i].payload);
    EXPECT_EQ(*v->find("current")->as_u64(), static_cast<std::uint64_t>(i));
  }
}

}  // namespace
}  // namespace tarnavel::sync
