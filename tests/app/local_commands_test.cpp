// The local-state commands through the dispatcher, over throwaway folders and
// a memory credential store. Every answer is held to the shape its command
// declares.
#include "app/app_commands.hpp"
#include "app/credentials_memory.hpp"
#include "app/dispatcher.hpp"
#include "app/folders.hpp"
#include "app/instances.hpp"
#include "platform/fs/atomic_file.hpp"
#include "fake_app.hpp"
#include "gated_store.hpp"
#include "platform/json/json.hpp"
#include "platform/json/shape.hpp"
#include "temp_folders.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>

namespace tarnavel::app {
namespace {

testing::GatedStore* g_gate = nullptr;
MemoryCredentialStore* g_store = nullptr;

// The process store is built once; this binary makes it a memory store
// behind a gate.
const bool kInstalled = [] {
  set_credential_store_factory([] {
    auto s = std::make_unique<testing::GatedStore>();
    g_gate = s.get();
    g_store = &s->memory;
    return s;
  });
  return true;
}();

// Dispatches the call and answers its answer's future: the commands that
// reach a game folder, an instance or the credential store answer from a
// task, later.
const CommandTable& table() {
  static const CommandTable t = [] {
    CommandTable made;
    register_app_commands(made);
    return made;
  }();
  return t;
}

std::future<Answer> start(const std::string& cmd, const std::string& args = "{}",
                          std::shared_ptr<testing::FakeApp> app = std::make_shared<testing::FakeApp>()) {
  auto answered = std::make_shared<std::promise<Answer>>();
  auto out = answered->get_future();
  dispatch(table(), Call{cmd, args, false, app, [answered](Answer a) { answered->set_value(std::move(a)); }});
  return out;
}

Answer call(const std::string& cmd, const std::string& args = "{}") {
  Answer answer = start(cmd, args).get();
  if (const Command* command = table().find(cmd); answer.ok && command && command->result) {
    auto value = platform::json::parse(answer.value);
    EXPECT_TRUE(value) << cmd << ": " << answer.value;
    if (value) {
      EXPECT_EQ(platform::json::shape_faults(command->result(), *value, cmd), std::vector<std::string>{});
    }
  }
  return answer;
}

TEST(LocalCommands, SettingsAndManualServers) {
  testing::TempFolders t;
  Answer loaded = call("load_settings");
  ASSERT_TRUE(loaded.ok) << loaded.value;
  EXPECT_TRUE(loaded.value.starts_with(R"({"directory_url":")"));
  Answer saved = call("save_settings", R"({"settings":)" + loaded.value + "}");
  EXPECT_TRUE(saved.ok && saved.value == "null") << saved.value;

  Answer added = call("add_manual_server",
                      R"({"server":{"name":"S","address":"10.0.0.5","minecraftVersion":"","loader":"f"}})");
  ASSERT_TRUE(added.ok) << added.value;
  EXPECT_NE(call("load_settings").value.find(R"("manifestUrl":"http://10.0.0.5/manifest")"), std::string::npos);
  Answer blank = call("add_manual_server", R"({"server":["","h",null,"",""]})");
  EXPECT_FALSE(blank.ok);
  EXPECT_EQ(blank.value, "Name and address are required.");
  EXPECT_EQ(call("remove_manual_server", R"({"id":"x"})").value, "null");

  // A folder where the file belongs.
  std::filesystem::remove(t.config() / "settings.json");
  std::filesystem::create_directories(t.config() / "settings.json");
  Answer broken = call("load_settings");
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(broken.value, "cannot read " + (t.config() / "settings.json").string() + ": Is a directory");
}

TEST(LocalCommands, SessionAndKey) {
  EXPECT_EQ(call("get_session").value, "null");
  const std::string session = R"({"access_token":"a","refresh_token":"r","username":"u","uuid":"x","expires_at":9})";
  EXPECT_EQ(call("set_session", R"({"session":["a","r","u","x",9]})").value, "null");
  EXPECT_EQ(call("get_session").value, session);
  ASSERT_TRUE(g_store);
  ASSERT_TRUE(g_store->set("selvo_session_token_count", "2"));
  Answer damaged = call("get_session");
  EXPECT_FALSE(damaged.ok);
  EXPECT_EQ(damaged.value, "No matching credential found");

  EXPECT_EQ(call("has_curseforge_key").value, "false");
  EXPECT_EQ(call("set_curseforge_key", R"({"key":" k\n"})").value, "null");
  EXPECT_EQ(call("has_curseforge_key").value, "true");
  EXPECT_EQ(call("set_curseforge_key", R"({"key":"  "})").value, "null");
  EXPECT_EQ(call("has_curseforge_key").value, "false");
}

// A keyring that holds its answer (a hung activation, an open unlock prompt)
// holds neither the caller of a credential command (the window's thread)
// nor any other command; past the deadline the command answers that the
// keyring does not answer, and asking again takes the late answer.
TEST(LocalCommands, ACredentialCommandHoldsNoOneWhileTheKeyringWaits) {
  ASSERT_EQ(call("set_session", R"({"session":["a","r","u","x",9]})").value, "null");
  std::size_t before = g_gate->calls();
  g_gate->shut();
  std::future<Answer> held = start("get_session");
  ASSERT_TRUE(g_gate->reached(before + 1));
  Answer memory = call("get_total_memory_mb");
  EXPECT_TRUE(memory.ok) << memory.value;
  EXPECT_TRUE(call("load_settings").ok);
  Answer silent = held.get();
  EXPECT_FALSE(silent.ok);
  EXPECT_EQ(silent.value, "Couldn't access platform storage: the system keyring does not answer");
  std::future<Answer> again = start("get_session");
  g_gate->open();
  EXPECT_EQ(again.get().value, R"({"access_token":"a","refresh_token":"r","username":"u","uuid":"x","expires_at":9})");
  // Nothing was deleted or written because a read did not answer.
  EXPECT_EQ(g_store->entries().size(), 2u);
}

TEST(LocalCommands, FoldersAndInstances) {
  testing::TempFolders t;
  EXPECT_EQ(call("server_game_dir", R"({"serverId":"Alpha_Beta"})").value,
            "\"" + (t.data() / "instances" / "server-alpha-beta").string() + "\"");
  EXPECT_EQ(call("pack_instances").value, "[]");
  EXPECT_EQ(call("pack_delete_instance", R"({"slug":"../x"})").value, "invalid instance slug");
  EXPECT_EQ(call("pack_delete_instance", R"({"slug":"none"})").value, R"({"kept":[]})");
  t.set("HOME", std::nullopt);
  t.set("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(call("server_game_dir", R"({"serverId":"a"})").value, "cannot locate app data dir");
}

// Sets or clears the immutable attribute of `file`, which even root may not
// remove while it is set; false where the file system has no such flag.
bool set_immutable(const std::filesystem::path& file, bool on) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

// A removal that fails after the deletion answered (held past the answer's
// wait, then refused by the system) reaches the page as an event naming
// the instance, where its files are and why, and the command that lists
// such failures answers it too.
TEST(LocalCommands, ARemovalThatFailsAfterItsAnswerIsToldToThePage) {
  testing::TempFolders t;
  const std::filesystem::path folder = t.data() / "instances" / "stuck";
  ASSERT_TRUE(platform::fs::write_file_atomic(
      folder / "instance.json",
      R"({"slug":"stuck","name":"Stuck","version":"1","source":"modrinth","sourceId":"p","mcVersion":"1.20.1",)"
      R"("loader":"fabric","loaderVersion":"0.15","gameDir":")" +
          folder.string() + R"(","mods":0})"));
  const std::filesystem::path world = folder / "saves" / "W" / "level.dat";
  ASSERT_TRUE(platform::fs::write_file_atomic(world, "w"));
  if (!set_immutable(world, true)) GTEST_SKIP() << "no immutable files here";
  std::mutex mu;
  std::condition_variable cv;
  bool answered = false;
  set_removal_pace([&] {
    std::unique_lock hold(mu);
    cv.wait(hold, [&] { return answered; });
  });
  auto app = std::make_shared<testing::FakeApp>();
  Answer done = start("pack_delete_instance", R"({"slug":"stuck"})", app).get();
  {
    std::lock_guard hold(mu);
    answered = true;
    cv.notify_all();
  }
  wait_for_deletions();
  set_removal_pace({});
  EXPECT_TRUE(done.ok && done.value == R"({"kept":[]})") << done.value;
  const auto events = app->events_now();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, kDeletionFailedEvent);
  auto told = platform::json::decode<DeletionFailure>(events[0].payload);
  ASSERT_TRUE(told) << events[0].payload;
  const std::filesystem::path remains(told->path);
  EXPECT_EQ(remains.parent_path(), t.data() / "instances-being-deleted");
  EXPECT_EQ(told->slug, "stuck");
  EXPECT_EQ(told->name, "Stuck");
  EXPECT_EQ(told->error,
            "cannot remove " + (remains / "saves" / "W" / "level.dat").string() + ": Operation not permitted");
  auto payload = platform::json::parse(events[0].payload);
  ASSERT_TRUE(payload);
  EXPECT_EQ(platform::json::shape_faults(deletion_failed_shape(), *payload, "payload"), std::vector<std::string>{});
  Answer listed = call("pack_deletion_failures");
  EXPECT_TRUE(listed.ok);
  EXPECT_EQ(listed.value, "[" + events[0].payload + "]");
  EXPECT_TRUE(std::filesystem::exists(remains / "instance.json"));
  EXPECT_TRUE(set_immutable(remains / "saves" / "W" / "level.dat", false));
}

}  // namespace
}  // namespace tarnavel::app
