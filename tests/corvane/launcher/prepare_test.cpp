#include "corvane/launcher/prepare.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "corvane/launcher/connectivity.hpp"
#include "corvane/launcher/game_data_file.hpp"
#include "corvane/launcher/prepare_steps.hpp"
#include "fakes/fake_server.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/store/file_store.hpp"

namespace corvane::launcher {
namespace {

namespace fs = std::filesystem;
using error::CoreError;
using error::CoreResult;
using platform::runtime::block_on;
using platform::runtime::Task;

// Reads in binary mode, so two results can be compared byte for byte. A file that cannot be opened
// gives an empty string and no error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A loopback port with nothing listening on it.
std::string refused_base() {
  // Port 0 lets the system pick a free port. The acceptor is closed before the address is handed
  // out, and that is what makes a later connection refused.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const auto port = a.local_endpoint().port();
  a.close();
  return "http://127.0.0.1:" + std::to_string(port);
}

TEST(Connectivity, AnyAnswerCountsAndARefusedConnectionDoesNot) {
  fakes::FakeServer server;
  // An error status still proves that the network carried a request and an answer, so 500 counts
  // as reachable just as 204 does.
  server.route("GET", "/generate_204", fakes::Reply::text(500, "down"));
  EXPECT_TRUE(block_on(network_reachable(server.base())));
  EXPECT_EQ(server.count("GET", "/generate_204"), 1u);
  server.route("GET", "/generate_204", fakes::Reply::text(204, ""));
  EXPECT_TRUE(block_on(network_reachable(server.base() + "/")));
  EXPECT_FALSE(block_on(network_reachable(refused_base())));
  // A refused TCP connection is no certificate problem, so the reason stays empty although the
  // check failed.
  EXPECT_EQ(block_on(network_reachable(refused_base())).tls_failure, "");
}

TEST(Connectivity, ARefusedCertificateKeepsLibcurlsReason) {
  // The test CA is not among the system's roots, and no hook adds it.
  fakes::FakeServer server{fakes::ServerOptions{.tls = true}};
  server.route("GET", "/generate_204", fakes::Reply::text(204, ""));
  auto check = block_on(network_reachable(server.base()));
  EXPECT_FALSE(check.reachable);
  EXPECT_TRUE(check.tls_failure.starts_with("SSL certificate problem: ")) << check.tls_failure;
  // The handshake fails before an HTTP request is sent, so the server has no GET to count.
  EXPECT_EQ(server.count("GET", "/generate_204"), 0u);
  // Trusted through the hook, the same server counts.
  EXPECT_TRUE(block_on(network_reachable(server.base(), {.extra_ca_pem = fakes::TestCa::shared().cert_pem()})));
}

// Stand-ins for every step, each noting its name in `log` and answering a
// fixed value, so a test can change one step and see the flow around it.
// A step's progress reaches the launch channel before the step ends: its
// last count never comes after the next step's start, which resets what the
// page shows.
TEST(Forwarding, EveryMessageIsPassedOnBeforeFinishCompletes) {
  LaunchChannel launch(kLaunchChannelCapacity);
  // The channel closes when its last sender goes; one is kept for every run.
  const LaunchSender kept = launch.sender();
  auto step = [](LaunchSender to) -> Task<void> {
    // The forwarding is tied to the strand the step itself runs on.
    Forwarding forwarding(to, co_await platform::runtime::current_strand());
    auto progress = forwarding.sender();
    for (std::uint64_t done = 0; done <= 100; done += 10) progress.try_send(net::DownloadBytes{done, 100});
    // The eleven counts 0, 10 up to 100 have to be in the launch channel when this await ends.
    // Sending "next" without waiting could put it ahead of the last counts.
    co_await forwarding.finish();
    to.try_send(Stage{"next"});
  };
  // A wrong order would depend on scheduling and might not show in a single run, so the step is
  // repeated on the same channel.
  for (int run = 0; run < 20; ++run) {
    block_on(step(kept));
    std::vector<std::string> seen;
    // The kept sender holds the channel open, so a waiting receive would hang once the queue is
    // empty; try_receive ends the loop instead.
    while (auto event = launch.try_receive()) {
      if (auto* bytes = std::get_if<net::DownloadBytes>(&*event)) seen.push_back(std::to_string(bytes->done));
      if (auto* stage = std::get_if<Stage>(&*event)) seen.push_back(stage->name);
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"0", "10", "20", "30", "40", "50", "60", "70", "80", "90", "100", "next"}))
        << run;
  }
}

struct Flow : ::testing::Test {
  void SetUp() override {
    char tmpl[] = "/tmp/prepare-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array and
    // not a string literal.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    auto parsed = parse_game_data(slurp(fs::path(TARNAVEL_SOURCE_DIR) / "tests/fixtures/game/game_data_golden.json"));
    ASSERT_TRUE(parsed) << platform::error_string(parsed.error());
    cached = std::move(*parsed);
    java = root / "runtime" / "java";
    fs::create_directories(java.parent_path());
    std::ofstream(java) << "";
    // The recorded runtime is an empty file that exists. Whether it is there decides if a reused
    // preparation has to provision Java again.
    cached.minecraft_java.path = java.string();

    document = cached.minecraft_json;
    document.id = "1.20.1";
    // Starts as false so that the normal road can be seen to set it, because the list below holds
    // a native archive.
    document.natives_list = false;
    files = {game::AssetItem::native_asset({"natives/a.jar", "", 1, "http://127.0.0.1/a"}),
             game::AssetItem::asset({"assets/b", "", 1, "http://127.0.0.1/b"})};

    // A coroutine lambda reads its captures through the closure object, so the PrepareSteps
    // holding it must outlive the task. The bool in online is converted to a Connectivity here.
    steps.network_reachable = [this]() -> Task<Connectivity> {
      log.push_back("check");
      co_return online;
    };
    steps.build_client = [this](const LauncherConfig&) -> CoreResult<platform::http::Client> {
      log.push_back("client");
      return platform::http::Client();
    };
    steps.fetch_version = [this](LauncherConfig,
                                 platform::http::Client) -> Task<CoreResult<game::MinecraftVersionJson>> {
      log.push_back("version");
      co_return document;
    };
    steps.collect_files = [this](LauncherConfig, game::MinecraftVersionJson, platform::http::Client,
                                 LaunchSender) -> Task<CoreResult<Files>> {
      log.push_back("files");
      co_return files;
    };
    steps.ensure_java = [this](LauncherConfig, game::MinecraftVersionJson, platform::http::Client,
                               LaunchSender) -> Task<CoreResult<game::JavaInfo>> {
      log.push_back("java");
      co_return game::JavaInfo{{}, "/new/java"};
    };
    steps.fetch_files = [this](LauncherConfig, Files list, platform::http::Client,
                               LaunchSender) -> Task<CoreResult<void>> {
      // The size in the entry tells two downloads apart: "fetch 2" is the list of game files
      // above, "fetch 1" a loader list with one library to download.
      log.push_back("fetch " + std::to_string(list.size()));
      co_return CoreResult<void>{};
    };
    steps.create_loader = [this](LoaderType type) {
      log.push_back("loader " + std::string(loader_type_name(type)));
      return std::make_unique<StandInLoader>(this);
    };
    steps.verify_files = [this](LauncherConfig, Files, LaunchSender) -> Task<CoreResult<void>> {
      log.push_back("verify");
      co_return CoreResult<void>{};
    };
    steps.unpack_natives = [this](LauncherConfig, game::MinecraftVersionJson, Files) -> Task<CoreResult<void>> {
      log.push_back("natives");
      co_return CoreResult<void>{};
    };
    steps.copy_legacy_resources = [this](LauncherConfig, game::MinecraftVersionJson, Files) -> Task<CoreResult<void>> {
      log.push_back("resources");
      co_return CoreResult<void>{};
    };
  }
  void TearDown() override { fs::remove_all(root); }

  // Answers an installation with the fixture's loader_answer. The Flow pointer is not owned, and
  // the fixture outlives the loaders made during a run.
  struct StandInLoader final : Loader {
    explicit StandInLoader(Flow* f) : flow(f) {}
    Flow* flow;
    LoaderType kind() const override { return LoaderType::fabric; }
    // Not a coroutine itself: it logs at the call and passes a copy of the answer to a static
    // coroutine. The returned task therefore reads nothing from this object, and the loader may be
    // gone before the task is awaited.
    Task<LoaderResult> install(LauncherConfig, LoaderInstallRequest request, platform::http::Client,
                               LaunchSender) const override {
      Flow* f = flow;
      f->log.push_back("install " + request.game_version + " " + request.java_path);
      return answer(f->loader_answer);
    }
    static Task<LoaderResult> answer(LoaderResult r) { co_return r; }
  };

  LauncherConfig config() const {
    LauncherConfig c;
    c.root = root;
    c.version = "1.20.1";
    return c;
  }

  // Runs the preparation and answers its result and the events it sent.
  struct Run {
    CoreResult<void> result;
    std::size_t events = 0;
    bool last_prepared = false;
    std::vector<std::string> stages;
    // The lines of the Play log that name a file.
    std::vector<std::string> notes;
  };
  Run run(Launcher& l) {
    LaunchChannel channel(kLaunchChannelCapacity);
    Run r;
    {
      // The sender lives in its own block because the channel closes when the last sender goes. If
      // it were still alive below, the receive loop would wait for ever after the last event.
      auto sender = channel.sender();
      r.result = block_on(download_game(l, sender, steps));
    }
    while (auto ev = block_on(channel.receive())) {
      // The steps' own announcements are counted apart.
      if (auto* stage = std::get_if<Stage>(&*ev)) {
        r.stages.push_back(stage->name);
        continue;
      }
      if (auto* note = std::get_if<net::FileNote>(&*ev)) r.notes.push_back(note->line);
      ++r.events;
      // Overwritten by each event that is not a stage, so at the end it tells whether the last of
      // them was Prepared.
      r.last_prepared = std::holds_alternative<Prepared>(*ev);
    }
    return r;
  }

  // A failed ASSERT returns from this helper alone; the calling test goes on with the failure
  // recorded.
  void write_cache() { ASSERT_TRUE(block_on(save_game_data(root, cached))); }

  fs::path root;
  fs::path java;
  GameData cached;
  game::MinecraftVersionJson document;
  Files files;
  PrepareSteps steps;
  bool online = true;
  LoaderResult loader_answer = LoaderInstallOutcome{};
  std::vector<std::string> log;
};

TEST_F(Flow, OfflineLaunchUsesTheCachedGameDataAsItIs) {
  // The real check against a refused loopback port: no network.
  steps.network_reachable = [base = refused_base()] { return network_reachable(base); };
  write_cache();
  const auto before = slurp(root / "gameData.json");
  fs::remove(java);  // the recorded runtime has gone: offline, nothing is checked

  Launcher l(config());
  auto r = run(l);
  ASSERT_TRUE(r.result) << r.result.error().debug();
  ASSERT_TRUE(l.game_data());
  EXPECT_EQ(*l.game_data(), cached);
  // Launching offline from the cache sends no Prepared event, unlike reusing the cache with the
  // network up, where Prepared comes last.
  EXPECT_EQ(r.events, 0u);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(slurp(root / "gameData.json"), before);
}

TEST_F(Flow, OfflineWithoutUsableGameDataIsNoInternetNoCache) {
  online = false;
  // The empty string stands for no file at all and has to come first, since the other two leave
  // gameData.json behind. They are text that does not parse and valid JSON that lacks needed
  // fields; all three end in the same error.
  for (const char* content : {"", "{not json", "{\"minecraftVersion\":\"1.0\"}"}) {
    if (*content) std::ofstream(root / "gameData.json", std::ios::binary) << content;
    Launcher l(config());
    auto r = run(l);
    ASSERT_FALSE(r.result);
    EXPECT_TRUE(std::holds_alternative<CoreError::NoInternetNoCache>(r.result.error().value)) << content;
    EXPECT_EQ(r.result.error().display(), "no internet connection and no local cache available");
    EXPECT_FALSE(l.game_data());
  }
  // The log adds up over the three runs: one check each, and no client was built.
  EXPECT_EQ(log, std::vector<std::string>({"check", "check", "check"}));
}

TEST_F(Flow, OfflineAfterARefusedCertificateNamesItsReason) {
  steps.network_reachable = [this]() -> Task<Connectivity> {
    log.push_back("check");
    co_return Connectivity{false, "SSL certificate problem: unable to get local issuer certificate"};
  };
  Launcher l(config());
  auto r = run(l);
  ASSERT_FALSE(r.result);
  // The reason found by the connectivity check travels with the error and shows in its debug text,
  // so a certificate problem can be told from a plain lack of network.
  EXPECT_EQ(r.result.error().debug(),
            "NoInternetNoCache (connectivity check: SSL certificate problem: unable to get local issuer certificate)");
  EXPECT_EQ(log, std::vector<std::string>({"check"}));
}

// Offline, the one game file the launch line names is checked as every
// game file is: sound, nothing else happens; missing or damaged, it is
// fetched where the network answers after all, or the Play fails naming it.
TEST_F(Flow, OfflineChecksTheLoggingConfiguration) {
  online = false;
  const std::string body = "<Configuration/>";
  const fs::path file = root / "assets" / "log_configs" / "client-1.12.xml";
  // Soundness is judged against this SHA-1 and size. The body is 16 bytes long; the damaged
  // variant below leaves out the slash and has 15, so both size and digest differ.
  cached.minecraft_json.logging = game::VersionLogging{game::LoggingConfig{
      "-Dlog4j.configurationFile=${path}",
      {"client-1.12.xml", platform::crypto::digest_hex(platform::crypto::DigestAlgorithm::Sha1, body), body.size(),
       "http://127.0.0.1:9/client-1.12.xml"},
      "log4j2-xml"}};
  write_cache();
  const std::string named = "IO error: the logging configuration " + file.string() + " is missing or damaged";
  bool fetch_answers = false;
  steps.fetch_files = [&](LauncherConfig, const Files& list, platform::http::Client,
                          LaunchSender) -> Task<CoreResult<void>> {
    // Logging the path as well as the count shows that the logging configuration alone is asked
    // for, not the rest of the game files.
    log.push_back("fetch " + std::to_string(list.size()) + " " + list.at(0).if_download()->path);
    if (!fetch_answers) co_return error::core_fail(CoreError::io("GET http://127.0.0.1:9/client-1.12.xml: refused"));
    // Writes the file but does not create its directory. That exists because the first row made it
    // and later rows remove just the file.
    std::ofstream(file, std::ios::binary) << body;
    co_return CoreResult<void>{};
  };
  struct Case {
    const char* what;
    std::function<void()> damage;
    bool answers;
    bool with_fetch;
    std::vector<std::string> log;
    std::string error;  // empty: the Play goes on
  } cases[] = {
      {"sound",
       [&] { fs::create_directories(file.parent_path()), std::ofstream(file) << body; },
       false,
       true,
       {"check"},
       ""},
      {"missing, no network",
       [&] { fs::remove(file); },
       false,
       true,
       {"check", "client", "fetch 1 " + file.string()},
       named + " and cannot be fetched: IO error: GET http://127.0.0.1:9/client-1.12.xml: refused"},
      {"damaged, no network",
       [&] { std::ofstream(file) << "<Configuration>"; },
       false,
       true,
       {"check", "client", "fetch 1 " + file.string()},
       named + " and cannot be fetched: IO error: GET http://127.0.0.1:9/client-1.12.xml: refused"},
      {"missing, the network answers after all",
       [&] { fs::remove(file); },
       true,
       true,
       {"check", "client", "fetch 1 " + file.string()},
       ""},
      {"missing, a build that cannot fetch", [&] { fs::remove(file); }, false, false, {"check"}, named},
  };
  // The rows build on each other: a row's damage acts on the files the row before it left, so
  // their order matters.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    fetch_answers = c.answers;
    // The step is not put back afterwards, so the row without a fetch step has to stay last.
    if (!c.with_fetch) steps.fetch_files = nullptr;
    log.clear();
    Launcher l(config());
    auto r = run(l);
    // A sound file ends with the check alone. A client is built when the file has to be fetched,
    // and without a fetch step not even then.
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(r.events, 0u);
    if (c.error.empty()) {
      ASSERT_TRUE(r.result) << r.result.error().display();
      EXPECT_EQ(*l.game_data(), cached);
      EXPECT_EQ(slurp(file), body);
    } else {
      ASSERT_FALSE(r.result);
      EXPECT_EQ(r.result.error().display(), c.error);
      EXPECT_FALSE(l.game_data());
    }
  }
}

// Gives the permission bits with setuid, setgid and sticky. A file that cannot be looked at gives
// 01000, which matches none of the modes expected here, so a missing file fails the comparison.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 01000;
}

// A kept preparation, offline or reused first, is looked at for the modes
// of the files it may share with other folders through the store (a stat
// each, nothing read): one in other bits goes to the fetch step, which puts
// it right and names it, the Java runtime to its own step; a file that
// cannot be put right fails the Play, named.
TEST_F(Flow, KeptPreparationsPutSharedFilesInTheirPublishedModes) {
  // Forty characters, the length of a SHA-1 in hex. The object lies in a directory named after the
  // first two, "ab".
  const std::string hash = "ab" + std::string(38, '1');
  const fs::path lib = root / "libraries" / "x.jar";
  const fs::path object = root / "assets" / "objects" / "ab" / hash;
  fs::create_directories(lib.parent_path());
  fs::create_directories(object.parent_path());
  fs::create_directories(root / "assets" / "indexes");
  std::ofstream(lib) << "jar";
  std::ofstream(object) << "o";
  // Two names in the index point to the same object. The expected fetch line holds its path once,
  // so duplicates must be dropped before the fetch step.
  std::ofstream(root / "assets" / "indexes" / "5.json")
      << R"({"objects":{"a/b.ogg":{"hash":")" << hash << R"(","size":1},"c.ogg":{"hash":")" << hash
      << R"(","size":1}}})";
  cached.loader_libraries = {game::AssetItem::asset(
      {lib.string(), platform::crypto::digest_hex(platform::crypto::DigestAlgorithm::Sha1, "jar"), 3,
       "http://127.0.0.1:9/x.jar"})};
  write_cache();
  bool fetch_answers = true;
  steps.fetch_files = [&](LauncherConfig, const Files& list, platform::http::Client,
                          LaunchSender) -> Task<CoreResult<void>> {
    std::string line = "fetch";
    for (const auto& item : list) line += " " + item.path();
    log.push_back(line);
    if (!fetch_answers) co_return error::core_fail(CoreError::io("refused"));
    for (const auto& item : list) ::chmod(item.path().c_str(), 0644);
    co_return CoreResult<void>{};
  };
  // SetUp leaves this step unset, and the other tests' kept preparations run without it. may_fetch
  // tells whether the network was found reachable: false on the offline rows, true when an earlier
  // preparation is reused online.
  steps.mend_java = [&](LauncherConfig, game::MinecraftVersionJson, game::JavaInfo j, platform::http::Client,
                        LaunchSender, bool may_fetch) -> Task<CoreResult<void>> {
    log.push_back("mend " + j.path + (may_fetch ? " online" : " offline"));
    co_return CoreResult<void>{};
  };
  const std::string mend_offline = "mend " + java.string() + " offline";
  struct Case {
    const char* what;
    bool cache_first;
    unsigned lib_mode, object_mode;
    bool answers;
    std::vector<std::string> log;
    std::string error;  // empty: the Play goes on
  } cases[] = {
      {"offline, all in their modes", false, 0644, 0644, true, {"check", "client", mend_offline}, ""},
      {"offline, a library and an object changed",
       false,
       0600,
       0000,
       true,
       {"check", "client", "fetch " + lib.string() + " " + object.string(), mend_offline},
       ""},
      {"reused first, a library made executable",
       true,
       0755,
       0644,
       true,
       {"check", "client", "fetch " + lib.string(), "mend " + java.string() + " online"},
       ""},
      {"offline, a library that cannot be put right",
       false,
       0600,
       0644,
       false,
       {"check", "client", "fetch " + lib.string()},
       "IO error: the game file " + lib.string() +
           " is not in its published mode and cannot be put right: IO error: refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The row that reuses the cache first has the network up and the others are offline, which
    // covers both ways a kept preparation is used.
    online = c.cache_first;
    ASSERT_EQ(::chmod(lib.c_str(), c.lib_mode), 0);
    // Mode 0000 makes the object unreadable to its owner, yet stat still works, since it needs
    // search permission on the directories and none on the file.
    ASSERT_EQ(::chmod(object.c_str(), c.object_mode), 0);
    fetch_answers = c.answers;
    log.clear();
    auto cfg = config();
    cfg.cache_first = c.cache_first;
    Launcher l(cfg);
    auto r = run(l);
    // When the fetch fails, the log ends there: the Java runtime is not looked at after a library
    // that could not be put right.
    EXPECT_EQ(log, c.log);
    if (c.error.empty()) {
      ASSERT_TRUE(r.result) << r.result.error().display();
      EXPECT_EQ(*l.game_data(), cached);
      EXPECT_EQ(mode_of(lib), 0644u);
      EXPECT_EQ(mode_of(object), 0644u);
    } else {
      ASSERT_FALSE(r.result);
      EXPECT_EQ(r.result.error().display(), c.error);
      EXPECT_FALSE(l.game_data());
    }
  }
}

// Offline, through the program's steps: a library two folders share
// through the store, made 0600 or 0000 through one folder's link, has its
// published mode put back on the store's file by the other folder's Play,
// which mends both and names it, with no fetch.
TEST_F(Flow, OfflinePlayPutsASharedLibrarysModeBackForEveryFolder) {
  const fs::path a = root / "a";
  const fs::path b = root / "b";
  const fs::path store_dir = root / "store";
  const fs::path lib_a = a / "libraries" / "x.jar";
  const fs::path lib_b = b / "libraries" / "x.jar";
  for (const unsigned mode : {0600u, 0000u}) {
    SCOPED_TRACE(mode);
    // The mode is part of the content, so each round has its own digest and its own entry in the
    // store: "library bytes 384" for 0600, which is 384 in decimal, and "library bytes 0" for
    // 0000.
    const std::string content = "library bytes " + std::to_string(mode);
    const std::string sha1 = platform::crypto::digest_hex(platform::crypto::DigestAlgorithm::Sha1, content);
    fs::create_directories(lib_a.parent_path());
    fs::create_directories(lib_b.parent_path());
    // Both links go before the file is written again. Otherwise the second round would write
    // through the old link into the file the two folders still share from the first.
    fs::remove(lib_a);
    fs::remove(lib_b);
    std::ofstream(lib_a) << content;
    ASSERT_EQ(::chmod(lib_a.c_str(), 0644), 0);
    {
      // The store is filled, saved and closed in this block. The Play then opens the same
      // directory through its own steps and has to find the entry there.
      auto store = platform::store::FileStore::at(store_dir);
      ASSERT_TRUE(store);
      auto from = platform::fs::DirHandle::open(lib_a.parent_path());
      auto to = platform::fs::DirHandle::open(lib_b.parent_path());
      ASSERT_TRUE(from && to);
      struct stat st {};
      ASSERT_EQ(::lstat(lib_a.c_str(), &st), 0);
      // The adopted file is entered under its digest, and place then gives folder b a link to it.
      // After that a and b hold two names for one inode.
      ASSERT_EQ(store->adopt(sha1, *from, "x.jar", st).outcome, platform::store::FileStore::Outcome::done);
      ASSERT_EQ(store->place(sha1, *to, "x.jar", true).outcome, platform::store::FileStore::Outcome::done);
      store->save();
    }
    // The mode belongs to the inode, not the name: changing it through folder a shows at once
    // through folder b.
    ASSERT_EQ(::chmod(lib_a.c_str(), mode), 0);
    ASSERT_EQ(mode_of(lib_b), mode);

    GameData kept = cached;
    // The library's address refuses connections, so an attempt to fetch it would fail. A Play that
    // succeeds has mended the mode from what is on disk.
    kept.loader_libraries = {game::AssetItem::asset({lib_b.string(), sha1, content.size(), refused_base() + "/x.jar"})};
    ASSERT_TRUE(block_on(save_game_data(b, kept)));
    tarnavel::app::Endpoints endpoints;
    endpoints.game.connectivity_check = refused_base();
    steps = default_prepare_steps(endpoints, {}, store_dir);
    auto cfg = config();
    cfg.root = b;
    Launcher l(cfg);
    auto r = run(l);
    ASSERT_TRUE(r.result) << r.result.error().display();
    EXPECT_EQ(*l.game_data(), kept);
    struct stat sa {
    }, sb{};
    ASSERT_EQ(::stat(lib_a.c_str(), &sa), 0);
    ASSERT_EQ(::stat(lib_b.c_str(), &sb), 0);
    // The same inode means the mode was changed in place. A fresh copy in folder b would have left
    // folder a with the wrong mode.
    EXPECT_EQ(sa.st_ino, sb.st_ino);
    EXPECT_EQ(sa.st_mode & 07777, 0644u);
    EXPECT_EQ(sb.st_mode & 07777, 0644u);
    // The note names the path in the folder being played and the old mode as four octal digits, so
    // the rounds give 0600 and 0000.
    EXPECT_EQ(r.notes, std::vector<std::string>{fmt::format("{}: its mode was {:04o}, not 0644; its published mode is "
                                                            "put back",
                                                            lib_b.string(), mode)});
  }
}

TEST_F(Flow, NormalRoadRunsEveryStepInOrderAndWritesTheGameData) {
  struct Case {
    bool loader, verify;
    std::vector<std::string> log;
  };
  // The part all rows share. Java comes before any loader work because the installer is handed the
  // new runtime's path, seen below as "install 1.20.1 /new/java".
  const std::vector<std::string> head = {"check", "client", "version", "files", "java", "fetch 2"};
  const std::vector<Case> cases = {
      {false, true, {"verify", "natives", "resources"}},
      {false, false, {"natives", "resources"}},
      {true, true, {"loader fabric", "install 1.20.1 /new/java", "fetch 1", "verify", "natives", "resources"}},
  };
  for (const auto& c : cases) {
    log.clear();
    auto cfg = config();
    cfg.has_loader = c.loader;
    cfg.loader_kind = LoaderType::fabric;
    cfg.verify_files = c.verify;
    LoaderInstallOutcome outcome;
    outcome.libraries = {game::AssetItem::asset({"libraries/l.jar", "", 1, "http://127.0.0.1/l"})};
    outcome.version_id = "fabric-1.20.1";
    outcome.main_class = "net.example.Main";
    outcome.extra_jvm_args = {"-Dx=1"};
    outcome.loader_kind = LoaderType::fabric;
    // Set on the rows without a loader too. There it must not reach the game data, which the last
    // branch checks.
    loader_answer = outcome;

    Launcher l(cfg);
    auto r = run(l);
    ASSERT_TRUE(r.result) << r.result.error().debug();
    auto expected = head;
    expected.insert(expected.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(log, expected);
    EXPECT_EQ(r.events, 1u);
    EXPECT_TRUE(r.last_prepared);
    // Stages are coarser than steps: the check, the client and the legacy resources announce none.
    // The row with loader and verification gives version, files, java, download, loader,
    // libraries, verify, natives.
    std::vector<std::string> stages = {"version", "files", "java", "download"};
    if (c.loader) stages.insert(stages.end(), {"loader", "libraries"});
    if (c.verify) stages.push_back("verify");
    stages.push_back("natives");
    EXPECT_EQ(r.stages, stages);

    auto written = block_on(load_game_data(root));
    ASSERT_TRUE(written) << written.error().debug();
    ASSERT_TRUE(l.game_data());
    // What was written to disk, once parsed again, must equal what the Launcher holds in memory,
    // so a later launch from the cache starts from the same data.
    EXPECT_EQ(*written, *l.game_data());
    EXPECT_EQ(written->minecraft_version, "1.20.1");
    EXPECT_TRUE(written->minecraft_json.natives_list);  // the list holds a native archive
    EXPECT_EQ(written->minecraft_java.path, "/new/java");
    EXPECT_FALSE(written->minecraft_loader);
    if (c.loader) {
      EXPECT_EQ(written->loader_libraries, outcome.libraries);
      EXPECT_EQ(written->loader_version_id, outcome.version_id);
      EXPECT_EQ(written->loader_main_class, outcome.main_class);
      EXPECT_EQ(written->loader_type, LoaderType::fabric);
      EXPECT_EQ(written->loader_extra_jvm_args, outcome.extra_jvm_args);
    } else {
      EXPECT_TRUE(written->loader_libraries.empty());
      EXPECT_FALSE(written->loader_version_id || written->loader_main_class || written->loader_type);
      EXPECT_TRUE(written->loader_extra_game_args.empty() && written->loader_extra_jvm_args.empty());
    }
  }
}

TEST_F(Flow, AFailedStepEndsThePreparationAndKeepsTheOldGameData) {
  // An earlier preparation is on disk first, so the comparison at the end can show that a failed
  // run leaves it untouched byte for byte.
  write_cache();
  const auto before = slurp(root / "gameData.json");
  auto cfg = config();
  cfg.has_loader = true;
  cfg.loader_kind = LoaderType::quilt;
  loader_answer = std::unexpected(error::LoaderError{error::LoaderError::ApiError::unavailable("no such version")});

  Launcher l(cfg);
  auto r = run(l);
  ASSERT_FALSE(r.result);
  EXPECT_EQ(r.result.error().display(), "loader error: loader API error: no such version");
  // The installer was the last step to run: its error ends the preparation before libraries,
  // natives or a new game data file.
  EXPECT_EQ(log.back(), "install 1.20.1 /new/java");
  EXPECT_EQ(r.events, 0u);
  EXPECT_FALSE(l.game_data());
  EXPECT_EQ(slurp(root / "gameData.json"), before);

  // A client that cannot be built is the first failure of the normal road.
  log.clear();
  steps.build_client = [](const LauncherConfig&) -> CoreResult<platform::http::Client> {
    return error::core_fail(CoreError::Http{platform::Error("bad resolver")});
  };
  auto http = run(l);
  ASSERT_FALSE(http.result);
  EXPECT_EQ(http.result.error().display(), "HTTP error: bad resolver");
  // The network check comes first, and the failed client stops the run before a version is asked
  // for.
  EXPECT_EQ(log, std::vector<std::string>({"check"}));
}

TEST_F(Flow, LoaderFilesWithoutAnAddressAreNeverFetched) {
  auto cfg = config();
  cfg.has_loader = true;
  cfg.loader_kind = LoaderType::forge;
  const fs::path made = root / "libraries/made.jar", lost = root / "libraries/lost.jar";
  fs::create_directories(made.parent_path());
  std::ofstream(made) << "m";
  LoaderInstallOutcome outcome;
  // Three kinds of library: one with an address, one without an address that is on disk, and one
  // without an address that is missing. The last cannot be obtained in any way, so the Play fails
  // and names it.
  outcome.libraries = {game::AssetItem::asset({"libraries/l.jar", "", 1, "http://127.0.0.1/l"}),
                       game::AssetItem::asset({made.string(), "", 0, ""}),
                       game::AssetItem::asset({lost.string(), "", 0, ""})};
  outcome.version_id = "forge-x";
  loader_answer = outcome;
  Launcher l(cfg);
  auto r = run(l);
  ASSERT_FALSE(r.result);
  EXPECT_EQ(r.result.error().display(), "loader error: loader API error: loader library " + lost.string() +
                                            " is missing and has no download address");
  // The missing library is found right after the installation, before the download of the loader's
  // other libraries begins.
  EXPECT_EQ(log.back(), "install 1.20.1 /new/java");

  // Once it is there, only the library with an address goes to the download;
  // the game data keeps all three.
  std::ofstream(lost) << "l";
  log.clear();
  r = run(l);
  ASSERT_TRUE(r.result) << r.result.error().debug();
  // The game files give "fetch 2" in this run as well, so "fetch 1" can come from l.jar alone.
  EXPECT_NE(std::find(log.begin(), log.end(), "fetch 1"), log.end()) << ::testing::PrintToString(log);
  EXPECT_EQ(l.game_data()->loader_libraries, outcome.libraries);
}

TEST_F(Flow, CacheFirstReusesAnEarlierPreparation) {
  write_cache();
  auto cfg = config();
  cfg.cache_first = true;
  {
    Launcher l(cfg);
    auto r = run(l);
    ASSERT_TRUE(r.result) << r.result.error().debug();
    // The check still runs, but with the recorded runtime in place nothing has to be downloaded
    // and no client is built.
    EXPECT_EQ(log, std::vector<std::string>({"check"}));
    EXPECT_TRUE(r.last_prepared);
    EXPECT_EQ(*l.game_data(), cached);
  }
  // The runtime has gone: only Java is provisioned, and the file is rewritten.
  fs::remove(java);
  log.clear();
  Launcher l(cfg);
  auto r = run(l);
  ASSERT_TRUE(r.result) << r.result.error().debug();
  // A client is needed for the Java download. The version and file steps are skipped because the
  // cached data still answers for them.
  EXPECT_EQ(log, std::vector<std::string>({"check", "client", "java"}));
  EXPECT_TRUE(r.last_prepared);
  auto written = block_on(load_game_data(root));
  ASSERT_TRUE(written);
  EXPECT_EQ(written->minecraft_java.path, "/new/java");
  EXPECT_EQ(written->minecraft_json, cached.minecraft_json);
}

TEST_F(Flow, WithoutOnlineStepsAPreparedDirectoryStillLaunches) {
  // An empty step stands for a build without the online road. The network check still says
  // reachable, so the cached data is used because of the missing step and not because of being
  // offline.
  steps.fetch_version = nullptr;
  write_cache();
  Launcher l(config());
  auto r = run(l);
  ASSERT_TRUE(r.result) << r.result.error().debug();
  EXPECT_EQ(*l.game_data(), cached);

  fs::remove(root / "gameData.json");
  Launcher empty(config());
  auto missing = run(empty);
  ASSERT_FALSE(missing.result);
  // With no cache and no way to prepare, the error is InvalidData and not NoInternetNoCache, since
  // the network itself was found reachable.
  EXPECT_TRUE(std::holds_alternative<CoreError::InvalidData>(missing.result.error().value));
}

// The program's own steps against loopback services: the check, then the
// manifest; offline, the game directory.
TEST_F(Flow, ProgramStepsAskTheCheckHostAndThenTheManifest) {
  fakes::FakeServer server;
  server.route("GET", "/generate_204", fakes::Reply::text(204, ""));
  // The manifest lists no versions, so 1.20.1 is not found and the run ends right after the two
  // requests the test counts.
  server.route("GET", "/manifest.json",
               fakes::Reply::text(200, R"({"latest":{"release":"9","snapshot":"9"},"versions":[]})"));
  tarnavel::app::Endpoints endpoints;
  endpoints.game.connectivity_check = server.base();
  endpoints.game.version_manifest = server.url("/manifest.json");
  steps = default_prepare_steps(endpoints);
  // The installers live above this library; no loader is asked for here.
  steps.create_loader = [](LoaderType) { return std::unique_ptr<Loader>(); };

  Launcher online(config());
  auto r = run(online);
  ASSERT_FALSE(r.result);
  EXPECT_TRUE(std::holds_alternative<CoreError::VersionNotFound>(r.result.error().value)) << r.result.error().debug();
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/generate_204");
  EXPECT_EQ(seen[1].path, "/manifest.json");
  EXPECT_FALSE(online.game_data());

  endpoints.game.connectivity_check = refused_base();
  steps = default_prepare_steps(endpoints);
  write_cache();
  Launcher offline(config());
  auto cachedRun = run(offline);
  ASSERT_TRUE(cachedRun.result) << cachedRun.result.error().debug();
  EXPECT_EQ(*offline.game_data(), cached);
  // The count is unchanged from the first run: the second check went to the refused address, and
  // with the cache in use the manifest was not asked for again.
  EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
}  // namespace corvane::launcher
