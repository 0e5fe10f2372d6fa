#include "launch/launch_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "app/credentials_memory.hpp"
#include "app/fake_app.hpp"
#include "app/failure_kinds.hpp"
#include "app/session_store.hpp"
#include "corvane/launcher/prepare_steps.hpp"
#include "launch_fixture.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarnavel::launch {
namespace {

namespace fs = std::filesystem;
using app::testing::FakeApp;
using platform::runtime::block_on;

// The program's preparation with every game host on a loopback port nobody
// listens on: the connectivity check fails, so launches take the offline road
// from the game directory.
corvane::launcher::PrepareSteps offline_steps() {
  const std::string base = launch_test::dead_loopback_base();
  tarnavel::app::Endpoints endpoints;
  endpoints.game = {base + "/manifest.json", base, base, base + "/runtimes.json", base, base};
  return corvane::launcher::default_prepare_steps(endpoints);
}

struct LaunchCommands : launch_test::GameDirTest {
  LaunchCommands() : GameDirTest("launchcmd") {}

  app::args::GameLaunchOptions options() const {
    app::args::GameLaunchOptions o = base_options();
    o.loader_type = "fabric";
    o.access_token = "secret-token";
    o.width = 854;
    o.height = 480;
    o.jvm_args = " -Dshown=secret-token  -Xss2M ";
    return o;
  }

  // Waits (bounded) until `done` holds for the recorded events.
  template <class F>
  static void await_events(FakeApp& app, F done) {
    for (int i = 0; i < 1000; ++i) {
      auto seen = app.events_now();
      if (done(seen)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

// An event's payload in the form the test compares: a log line as its JSON
// string, the close as its exit code; every payload must name `game_dir`.
std::string payload_of(const FakeApp::Event& e, const std::string& game_dir) {
  auto value = platform::json::parse(e.payload);
  if (!value || !value->is_object()) return "not an object: " + e.payload;
  const platform::json::Value* named = value->find("gameDir");
  if (!named || !named->is_string() || *named->if_string() != game_dir) return "wrong folder: " + e.payload;
  const platform::json::Value* item = value->find(e.name == "launch-close" ? "code" : "line");
  return item ? platform::json::write(*item) : "no value: " + e.payload;
}

std::size_t count(const std::vector<FakeApp::Event>& events, std::string_view name) {
  std::size_t n = 0;
  for (auto& e : events) n += e.name == name;
  return n;
}

TEST_F(LaunchCommands, AStartedGameSendsItsCommandLineOutputAndExit) {
  const fs::path java = dir / "java";
  std::ofstream(java) << "#!/bin/sh\necho \"started in $(pwd)\"\necho problem >&2\necho last\nexit 3\n";
  fs::permissions(java, fs::perms::owner_all);
  write_game_data(java);

  auto app = std::make_shared<FakeApp>();
  auto result = block_on(launch_with_events(app, options(), offline_steps()));
  ASSERT_TRUE(result) << platform::error_string(result.error());
  await_events(*app, [](auto& ev) { return count(ev, "launch-close") == 1 && count(ev, "launch-log") == 4; });

  auto events = app->events_now();
  ASSERT_EQ(count(events, "launch-close"), 1u);
  ASSERT_EQ(count(events, "launch-log"), 4u);
  std::vector<std::string> logs;
  for (auto& e : events)
    if (e.name == "launch-log") logs.push_back(payload_of(e, options().game_dir));
  // The command line comes first, with the token hidden.
  EXPECT_TRUE(logs[0].starts_with("\"" + java.string() + " ")) << logs[0];
  EXPECT_NE(logs[0].find(" -Dshown=<access_token> -Xss2M "), std::string::npos) << logs[0];
  EXPECT_EQ(logs[0].find("secret-token"), std::string::npos);
  EXPECT_NE(logs[0].find("--width 854 --height 480"), std::string::npos) << logs[0];
  std::vector<std::string> rest(logs.begin() + 1, logs.end());
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"\"[err] problem\"", "\"last\"",
                                            "\"started in " + (dir / "game").string() + "\""}));
  for (auto& e : events) {
    if (e.name == "launch-close") {
      EXPECT_EQ(payload_of(e, options().game_dir), "3");
    }
  }
}

TEST_F(LaunchCommands, TheCloseComesAfterTheGamesLastLine) {
  // A game that ends right after a burst of output: its last lines are still
  // in the pipes when it exits.
  const fs::path java = dir / "java";
  std::ofstream(java) << "#!/bin/sh\nseq 1 3000\necho tail >&2\nexit 1\n";
  fs::permissions(java, fs::perms::owner_all);
  write_game_data(java);

  for (int round = 0; round < 3; ++round) {
    auto app = std::make_shared<FakeApp>();
    auto result = block_on(launch_with_events(app, options(), offline_steps()));
    ASSERT_TRUE(result) << platform::error_string(result.error());
    await_events(*app, [](auto& ev) { return count(ev, "launch-close") == 1; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto events = app->events_now();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, "launch-close");
    EXPECT_EQ(payload_of(events.back(), options().game_dir), "1");
    EXPECT_EQ(count(events, "launch-log"), 3002u) << "round " << round;
  }
}

TEST_F(LaunchCommands, AChildHoldingTheOutputOpenDoesNotHoldTheClose) {
  // The game leaves a child running with its output: the exit is reported
  // once the grace has passed, and the child's later line still arrives.
  const fs::path java = dir / "java";
  std::ofstream(java) << "#!/bin/sh\n(sleep 6; echo late) &\necho early\nexit 0\n";
  fs::permissions(java, fs::perms::owner_all);
  write_game_data(java);

  auto app = std::make_shared<FakeApp>();
  auto result = block_on(launch_with_events(app, options(), offline_steps()));
  ASSERT_TRUE(result) << platform::error_string(result.error());
  await_events(*app, [](auto& ev) { return count(ev, "launch-log") == 3; });
  std::vector<std::string> order;
  for (auto& e : app->events_now()) {
    const std::string payload = payload_of(e, options().game_dir);
    order.push_back(e.name == "launch-close" ? "close " + payload : payload);
  }
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(order.begin() + 1, order.end()),
            (std::vector<std::string>{"\"early\"", "close 0", "\"late\""}));
}

TEST_F(LaunchCommands, FailuresAnswerTheErrorAndNeverClose) {
  // Offline with no game data in the game directory: nothing at all reaches
  // the page.
  auto app = std::make_shared<FakeApp>();
  auto not_ready = block_on(launch_with_events(app, options(), offline_steps()));
  ASSERT_FALSE(not_ready);
  EXPECT_EQ(platform::error_string(not_ready.error()), "failed to launch game: NoInternetNoCache");

  // A Java that cannot start: the command line was already sent.
  write_game_data(dir / "missing-java");
  auto missing = block_on(launch_with_events(app, options(), offline_steps()));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(platform::error_string(missing.error()).starts_with("failed to launch game: ProcessError(\""))
      << platform::error_string(missing.error());
  // Its kind names the Java that did not start.
  const platform::Failure java = app::failure_of(missing.error());
  EXPECT_EQ(java.kind, "java-failed");
  EXPECT_EQ(java.values, (std::vector<std::pair<std::string, std::string>>{{"path", (dir / "missing-java").string()}}));
  await_events(*app, [](auto& ev) { return count(ev, "launch-log") == 1; });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(app->events.size(), 1u);
  EXPECT_EQ(app->events[0].name, "launch-log");
  EXPECT_TRUE(payload_of(app->events[0], options().game_dir).starts_with("\"" + (dir / "missing-java").string() + " "));
}

TEST_F(LaunchCommands, InstanceOptionsComeFromTheInstanceSessionAndSettings) {
  const fs::path base = dir / "data";
  auto put = [&](std::string folder, std::string text) {
    fs::create_directories(base / "instances" / folder);
    std::ofstream(base / "instances" / folder / "instance.json") << text;
  };
  app::InstanceInfo info;
  info.slug = "pack-one";
  info.name = "Pack One";
  info.mc_version = "1.20.4";
  info.loader = "neoforge";
  info.loader_version = "20.4.1";
  info.game_dir = (dir / "pack-one-game").string();
  put("pack-one", *app::serialize_instance_info(info));
  put("broken", "{not json");

  app::Session session{"tok", "refresh", "Alex", "ffff", 0};
  app::Settings settings;
  settings.game_dir = "/elsewhere";
  settings.memory_min_mb = 256;
  settings.memory_max_mb = 2048;
  settings.width = 1280;
  settings.height = 720;
  settings.fullscreen = true;
  settings.java_path = "/opt/java";
  settings.jvm_args = "-Xss2M";

  std::optional<app::Session> stored = session;
  bool settings_read = false;
  InstanceSources sources{
      [&]() -> platform::Result<fs::path> { return base; },
      [&]() -> platform::Result<std::optional<app::Session>> { return stored; },
      [&]() -> platform::Result<app::Settings> {
        settings_read = true;
        return settings;
      },
  };

  auto built = instance_launch_options(sources, "pack-one");
  ASSERT_TRUE(built) << platform::error_string(built.error());
  EXPECT_EQ(built->game_dir, info.game_dir);
  EXPECT_EQ(built->version, "1.20.4");
  EXPECT_EQ(built->loader_type, "neoforge");
  EXPECT_EQ(built->loader_version, "20.4.1");
  EXPECT_EQ(built->username, "Alex");
  EXPECT_EQ(built->uuid, "ffff");
  EXPECT_EQ(built->access_token, "tok");
  EXPECT_FALSE(built->server_address);
  EXPECT_FALSE(built->server_port);
  EXPECT_EQ(built->memory_min_mb, 256u);
  EXPECT_EQ(built->memory_max_mb, 2048u);
  EXPECT_EQ(built->width, 1280u);
  EXPECT_EQ(built->height, 720u);
  EXPECT_TRUE(built->fullscreen);
  EXPECT_EQ(built->java_path, std::optional<std::string>("/opt/java"));
  EXPECT_EQ(built->jvm_args, "-Xss2M");

  // The slug is looked up before the session, and compared exactly.
  stored.reset();
  settings_read = false;
  auto wrong = instance_launch_options(sources, "Pack-One");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(platform::error_string(wrong.error()), "instance not found: Pack-One");
  auto no_session = instance_launch_options(sources, "pack-one");
  ASSERT_FALSE(no_session);
  EXPECT_EQ(platform::error_string(no_session.error()), "no active session");
  EXPECT_FALSE(settings_read);

  sources.data_dir = []() -> platform::Result<fs::path> { return platform::fail("cannot locate app data dir"); };
  auto no_dir = instance_launch_options(sources, "pack-one");
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(platform::error_string(no_dir.error()), "cannot locate app data dir");
}

// A store whose every call fails with one error: a keyring that does not
// answer, a desktop with none.
struct FailingStore final : app::CredentialStore {
  explicit FailingStore(app::CredentialErrorKind kind) : kind(kind) {}
  platform::Result<std::string> get(std::string_view) override { return fail(); }
  platform::Result<void> set(std::string_view, std::string_view) override { return fail(); }
  platform::Result<void> remove(std::string_view) override { return fail(); }
  std::unexpected<platform::Error> fail() const { return std::unexpected(app::credential_error(kind)); }
  app::CredentialErrorKind kind;
};

// A pack's Play takes the session the launcher holds, whatever the keyring
// does; without one it asks the keyring, and "no active session" means
// there is none.
TEST(InstanceSession, TheHeldSessionFirstThenTheStore) {
  using K = app::CredentialErrorKind;
  const app::Session held{"tok", "", "Alex", "ffff", 1};
  for (K kind : {K::no_answer, K::no_keyring}) {
    app::Credentials store(std::make_shared<FailingStore>(kind));
    app::hold_session(held);
    auto played = instance_session(store);
    ASSERT_TRUE(played) << platform::error_string(played.error());
    EXPECT_EQ(*played, held);

    app::hold_session(std::nullopt);
    auto unheld = instance_session(store);
    if (kind == K::no_keyring) {
      ASSERT_TRUE(unheld) << platform::error_string(unheld.error());
      EXPECT_FALSE(*unheld);
    } else {
      ASSERT_FALSE(unheld);
      EXPECT_EQ(app::credential_error_kind(unheld.error()), K::no_answer);
    }
  }
  // A session read from the store is held from then on.
  auto memory = std::make_shared<app::MemoryCredentialStore>();
  ASSERT_TRUE(app::store_session(*memory, held));
  EXPECT_EQ(instance_session(app::Credentials(memory)).value_or(std::nullopt), held);
  EXPECT_EQ(app::held_session(), held);
  app::hold_session(std::nullopt);
}

}  // namespace
}  // namespace tarnavel::launch
