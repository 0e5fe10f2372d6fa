#include "platform/shell/single_instance.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace platform::shell {
namespace {

// The test's second start of the program: this same test program, run again
// with TARNAVEL_SECOND_START naming the id; it ends before any test runs,
// with 0 once it has handed over to the first.
const bool kSecondStart = [] {
  const char* id = std::getenv("TARNAVEL_SECOND_START");
  if (id == nullptr) return false;
  auto instance = SingleInstance::start(id);
  std::_Exit(instance && (*instance)->handed_over() ? 0 : 3);
}();

struct Starts {
  GMainLoop* loop = nullptr;
  int raised = 0;
  int exit_status = -1;
  bool timed_out = false;
  void stop_when_done() {
    if (raised > 0 && exit_status >= 0) g_main_loop_quit(loop);
  }
};

// A second start on the same session bus finds the first, asks it to raise
// its window and ends; the first runs on and is asked once per start.
TEST(SingleInstance, ASecondStartRaisesTheFirstAndEnds) {
  (void)kSecondStart;
  const std::string id = "com.selvo.tarnavel.test" + std::to_string(::getpid());
  auto first = SingleInstance::start(id);
  ASSERT_TRUE(first) << error_string(first.error());
  ASSERT_FALSE((*first)->handed_over());

  Starts run;
  run.loop = g_main_loop_new(nullptr, FALSE);
  (*first)->set_raise_handler([&run] {
    ++run.raised;
    run.stop_when_done();
  });

  gchar** env = g_environ_setenv(g_get_environ(), "TARNAVEL_SECOND_START", id.c_str(), TRUE);
  gchar* link = g_file_read_link("/proc/self/exe", nullptr);
  ASSERT_NE(link, nullptr);
  std::string self = link;
  g_free(link);
  gchar* argv[] = {self.data(), nullptr};
  GPid child = 0;
  GError* error = nullptr;
  const bool spawned = g_spawn_async(nullptr, argv, env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &child, &error);
  g_strfreev(env);
  ASSERT_TRUE(spawned) << (error ? error->message : "");
  g_child_watch_add(
      child,
      [](GPid pid, gint status, gpointer data) {
        auto* r = static_cast<Starts*>(data);
        r->exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        g_spawn_close_pid(pid);
        r->stop_when_done();
      },
      &run);
  // A guard against a hang only.
  const guint guard = g_timeout_add_seconds(
      60,
      [](gpointer data) {
        auto* r = static_cast<Starts*>(data);
        r->timed_out = true;
        g_main_loop_quit(r->loop);
        return G_SOURCE_REMOVE;
      },
      &run);
  g_main_loop_run(run.loop);
  if (!run.timed_out) g_source_remove(guard);
  g_main_loop_unref(run.loop);

  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.raised, 1);
}

TEST(SingleInstance, AnIdThatIsNoBusNameIsRefused) {
  auto refused = SingleInstance::start("not an id");
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_string(refused.error()), "invalid application id: not an id");
}

}  // namespace
}  // namespace platform::shell
