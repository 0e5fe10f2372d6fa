// Two launches of one new game directory at the same time, against a small
// version world served on loopback: a version document with a client jar,
// one library and one asset, and a Java runtime from the runtime index
// whose executable is a shell script.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <vector>
#include <memory>
#include <thread>

#include "app/fake_app.hpp"
#include "app/game_folders.hpp"
#include "corvane/game/platform.hpp"
#include "corvane/launcher/prepare_steps.hpp"
#include "corvane/loader/factory.hpp"
#include "fakes/fake_server.hpp"
#include "launch/launch_commands.hpp"
#include "launch_fixture.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarnavel::launch {
namespace {

namespace fs = std::filesystem;
using app::testing::FakeApp;
using fakes::Reply;

std::string sha1(const std::string& bytes) {
  return platform::crypto::digest_hex(platform::crypto::DigestAlgorithm::Sha1, bytes);
}

struct World {
  fakes::FakeServer server{fakes::ServerOptions{.threads = 8}};
  std::string object_path;
  tarnavel::app::Endpoints endpoints;

  // `twin`: the runtime also holds a plain file with the executable's bytes.
  explicit World(bool twin = false) {
    const std::string client = "client jar bytes";
    const std::string library = "library bytes";
    const std::string object = "asset bytes";
    const std::string java = "#!/bin/sh\nexit 0\n";
    const std::string h = sha1(object);
    object_path = "/res/" + h.substr(0, 2) + "/" + h;
    const std::string index = fmt::format(R"({{"objects":{{"a/b.bin":{{"hash":"{}","size":{}}}}}}})", h, object.size());
    const std::string document = fmt::format(
        R"({{"id":"t-1","type":"release","mainClass":"Hello","minecraftArguments":"--username ${{auth_player_name}}",)"
        R"("assets":"t","assetIndex":{{"id":"t","sha1":"{}","size":{},"totalSize":{},"url":"{}"}},)"
        R"("downloads":{{"client":{{"sha1":"{}","size":{},"url":"{}"}}}},)"
        R"("javaVersion":{{"component":"jre-t","majorVersion":17}},)"
        R"("libraries":[{{"name":"org.example:lib:1.0","downloads":{{"artifact":{{)"
        R"("path":"org/example/lib/1.0/lib-1.0.jar","sha1":"{}","size":{},"url":"{}"}}}}}}]}})",
        sha1(index), index.size(), object.size(), server.url("/indexes/t.json"), sha1(client), client.size(),
        server.url("/client.jar"), sha1(library), library.size(), server.url("/lib.jar"));
    const std::string manifest = fmt::format(
        R"({{"latest":{{"release":"t-1","snapshot":"t-1"}},"versions":[{{"id":"t-1","type":"release","url":"{}",)"
        R"("time":"t","releaseTime":"t"}}]}})",
        server.url("/v1/t-1.json"));
    const std::string runtimes = fmt::format(R"({{"{}":{{"jre-t":[{{"manifest":{{"url":"{}"}}}}]}}}})",
                                             corvane::game::host_platform().runtime_index_key,
                                             server.url("/rt/manifest.json"));
    const std::string plain = twin ? fmt::format(R"("lib/java.sh":{{"type":"file","executable":false,)"
                                                 R"("downloads":{{"raw":{{"url":"{}","sha1":"{}","size":{}}}}}}},)",
                                                 server.url("/rt/java"), sha1(java), java.size())
                                   : std::string();
    const std::string files = fmt::format(
        R"({{"files":{{"bin":{{"type":"directory"}},{}"bin/java":{{"type":"file","executable":true,)"
        R"("downloads":{{"raw":{{"url":"{}","sha1":"{}","size":{}}}}}}}}}}})",
        plain, server.url("/rt/java"), sha1(java), java.size());

    server.route("GET", "/generate_204", Reply::text(204, ""));
    server.route("GET", "/mc/manifest.json", Reply::text(200, manifest));
    server.route("GET", "/v1/t-1.json", Reply::text(200, document));
    server.route("GET", "/indexes/t.json", Reply::text(200, index));
    server.route("GET", object_path, Reply::text(200, object));
    server.route("GET", "/client.jar", Reply::text(200, client));
    server.route("GET", "/lib.jar", Reply::text(200, library));
    server.route("GET", "/runtimes.json", Reply::text(200, runtimes));
    server.route("GET", "/rt/manifest.json", Reply::text(200, files));
    server.route("GET", "/rt/java", Reply::text(200, java));

    const std::string base = server.base();
    endpoints.game = {base + "/mc/manifest.json", base + "/res", base, base + "/runtimes.json", base, base};
  }
};

struct SharedGameDir : launch_test::GameDirTest {
  SharedGameDir() : GameDirTest("shareddir") {}
};

// A double click on Play: one game per game folder. One launch prepares
// and starts the game, the other is refused at once and fetches nothing.
TEST_F(SharedGameDir, TwoLaunchesOfOneNewFolderAtOnceStartOneGame) {
  World world;
  auto launch = [&] {
    auto app = std::make_shared<FakeApp>();
    auto steps = corvane::launcher::default_prepare_steps(world.endpoints);
    steps.create_loader = corvane::loader::loader_factory(corvane::loader::loader_sources(world.endpoints));
    auto options = base_options();
    options.version = "t-1";
    auto done = platform::runtime::block_on(launch_with_events(app, std::move(options), std::move(steps)));
    return done ? std::string() : platform::error_string(done.error());
  };
  auto first = std::async(std::launch::async, launch);
  auto second = std::async(std::launch::async, launch);
  std::vector<std::string> answers = {first.get(), second.get()};
  std::ranges::sort(answers);
  EXPECT_EQ(answers, (std::vector<std::string>{"", std::string("failed to launch game: ") + app::kGameAlreadyRunning}));

  const std::vector<std::string> once = {"/client.jar", "/lib.jar", world.object_path, "/rt/java", "/rt/manifest.json"};
  for (const std::string& path : once) EXPECT_EQ(world.server.count("GET", path), 1u) << path;
  for (const std::string path : {"/mc/manifest.json", "/v1/t-1.json", "/indexes/t.json"})
    EXPECT_EQ(world.server.count("GET", path), 1u) << path;
  // Nothing but the prepared files is left: no temporary file or staging
  // folder of either launch.
  for (const auto& e : fs::recursive_directory_iterator(dir / "game")) {
    const std::string name = e.path().filename().string();
    EXPECT_FALSE(name.ends_with(".tmp") || name.find(".partial") != std::string::npos) << e.path();
  }
}

// The records that spare the next Play its hashing are written once the
// game has started, and a launch's answer waits for them: right after it,
// the folder's record and the store's record are there, and the next Play
// fetches no file again.
TEST_F(SharedGameDir, ALaunchLeavesItsRecordsForTheNextPlay) {
  World world;
  const fs::path records = dir / "known-good", store = dir / "store";
  auto launch = [&] {
    auto app = std::make_shared<FakeApp>();
    auto steps = corvane::launcher::default_prepare_steps(world.endpoints, records, store);
    steps.create_loader = corvane::loader::loader_factory(corvane::loader::loader_sources(world.endpoints));
    auto options = base_options();
    options.version = "t-1";
    auto done = platform::runtime::block_on(launch_with_events(app, std::move(options), std::move(steps)));
    return done ? std::string() : platform::error_string(done.error());
  };
  ASSERT_EQ(launch(), "");
  EXPECT_TRUE(fs::is_regular_file(store / "record"));
  EXPECT_FALSE(fs::is_empty(records));
  // The folder is free again once its game has ended.
  for (int i = 0; i < 3000 && app::game_running_in(dir / "game"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(launch(), "");
  for (const std::string path : {"/client.jar", "/lib.jar", world.object_path.c_str(), "/rt/java"})
    EXPECT_EQ(world.server.count("GET", path), 1u) << path;
}

// A runtime whose executable has a plain twin (the same bytes) is installed
// in two game folders sharing one store: each folder gets each file in its
// own mode, the second fetches nothing, and both games start.
TEST_F(SharedGameDir, AnExecutableAndItsPlainTwinKeepTheirModesInEveryFolder) {
  World world(true);
  const fs::path records = dir / "known-good", store = dir / "store";
  auto launch = [&](const fs::path& game) {
    auto app = std::make_shared<FakeApp>();
    auto steps = corvane::launcher::default_prepare_steps(world.endpoints, records, store);
    steps.create_loader = corvane::loader::loader_factory(corvane::loader::loader_sources(world.endpoints));
    auto options = base_options();
    options.version = "t-1";
    options.game_dir = game.string();
    auto done = platform::runtime::block_on(launch_with_events(app, std::move(options), std::move(steps)));
    return done ? std::string() : platform::error_string(done.error());
  };
  const auto mode_of = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  for (const fs::path& game : {dir / "one", dir / "two"}) {
    SCOPED_TRACE(game);
    ASSERT_EQ(launch(game), "");
    std::vector<fs::path> found;
    for (const auto& e : fs::recursive_directory_iterator(game))
      if (e.path().filename() == "java" && e.path().parent_path().filename() == "bin") found.push_back(e.path());
    ASSERT_EQ(found.size(), 1u);
    const fs::path home = found.front().parent_path().parent_path();
    EXPECT_EQ(mode_of(home / "bin" / "java"), 0755u);
    EXPECT_EQ(mode_of(home / "lib" / "java.sh"), 0644u);
  }
  EXPECT_EQ(world.server.count("GET", "/rt/java"), 2u);
}

// A runtime whose record was cut short and whose `bin/java` lost its
// executable bit: the next Play reads the runtime's manifest again, puts
// 0755 back, writes the record anew and starts the game. Offline, with no
// index to read, the Play fails naming the runtime's executable.
TEST_F(SharedGameDir, ARuntimeWithAHalfWrittenRecordIsMendedFromItsIndex) {
  World world;
  auto launch = [&] {
    auto app = std::make_shared<FakeApp>();
    auto steps = corvane::launcher::default_prepare_steps(world.endpoints, dir / "known-good", dir / "store");
    steps.create_loader = corvane::loader::loader_factory(corvane::loader::loader_sources(world.endpoints));
    auto options = base_options();
    options.version = "t-1";
    auto done = platform::runtime::block_on(launch_with_events(app, std::move(options), std::move(steps)));
    // The folder is free again once its game has ended.
    for (int i = 0; i < 3000 && app::game_running_in(dir / "game"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done ? std::string() : platform::error_string(done.error());
  };
  ASSERT_EQ(launch(), "");
  fs::path java;
  for (const auto& e : fs::recursive_directory_iterator(dir / "game"))
    if (e.path().filename() == "java" && e.path().parent_path().filename() == "bin") java = e.path();
  ASSERT_FALSE(java.empty());
  const fs::path record = java.parent_path().parent_path() / ".tarnavel-manifest.json";
  const std::string whole = launch_test::slurp(record);
  ASSERT_FALSE(whole.empty());
  const auto damage = [&] {
    std::ofstream(record, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
    ASSERT_EQ(::chmod(java.c_str(), 0644), 0);
  };
  const auto mode_of = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };

  damage();
  ASSERT_EQ(launch(), "");
  EXPECT_EQ(mode_of(java), 0755u);
  EXPECT_EQ(launch_test::slurp(record), whole);
  EXPECT_EQ(world.server.count("GET", "/rt/manifest.json"), 2u);

  damage();
  world.endpoints.game.connectivity_check = launch_test::dead_loopback_base();
  world.endpoints.game.runtime_index = launch_test::dead_loopback_base() + "/runtimes.json";
  const std::string offline = launch();
  EXPECT_NE(offline.find(java.string()), std::string::npos) << offline;
  EXPECT_EQ(mode_of(java), 0644u);
}

}  // namespace
}  // namespace tarnavel::launch
