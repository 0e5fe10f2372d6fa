#include "platform/shell/single_instance.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform::shell {
namespace {

// How a start of the test's own program ended, by its exit status.
constexpr int kHandedOver = 0;
constexpr int kFailed = 3;
constexpr int kOnItsOwn = 4;
constexpr int kBusSilent = 5;

// The test's other starts of the program: this same test program, run again
// with TARNAVEL_SECOND_START naming the id; it ends before any test runs,
// its status saying how its start went and its error on standard error.
// With TARNAVEL_FIRST_START it holds the id instead, says "ready" once it
// does, "raised" each time a later start asks for its window, and runs
// until it is ended.
const bool kSecondStart = [] {
  if (const char* id = std::getenv("TARNAVEL_FIRST_START")) {
    auto instance = SingleInstance::start(id);
    if (!instance || (*instance)->role() != SingleInstance::Role::kFirst) std::_Exit(kFailed);
    (*instance)->set_raise_handler([] {
      std::fputs("raised\n", stdout);
      std::fflush(stdout);
    });
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    std::_Exit(kFailed);
  }
  const char* id = std::getenv("TARNAVEL_SECOND_START");
  if (id == nullptr) return false;
  auto instance = SingleInstance::start(id);
  if (!instance) {
    std::fprintf(stderr, "%s\n", error_string(instance.error()).c_str());
    std::_Exit(instance.error().find_detail<SingleInstance::BusSilent>() ? kBusSilent : kFailed);
  }
  std::_Exit((*instance)->handed_over()                               ? kHandedOver
             : (*instance)->role() == SingleInstance::Role::kOnItsOwn ? kOnItsOwn
                                                                      : kFailed);
}();

std::string self_path() {
  gchar* link = g_file_read_link("/proc/self/exe", nullptr);
  std::string self = link ? link : "";
  g_free(link);
  return self;
}

// Runs this program again with `env` set, its standard output and error
// read into the answer; `ready_line` true returns once it has printed a
// line (the first start; its standard output is left open in `out_fd`),
// else once it has ended.
struct Child {
  GPid pid = 0;
  int status = -1;
  int out_fd = -1;
  std::string out, err;
  std::chrono::steady_clock::duration took{};
};

Child run_self(const std::vector<std::pair<std::string, std::string>>& env_set, bool ready_line) {
  gchar** env = g_get_environ();
  for (const auto& [key, value] : env_set) env = g_environ_setenv(env, key.c_str(), value.c_str(), TRUE);
  std::string self = self_path();
  gchar* argv[] = {self.data(), nullptr};
  Child run;
  gint out_fd = -1, err_fd = -1;
  GError* error = nullptr;
  const auto started = std::chrono::steady_clock::now();
  const bool spawned = g_spawn_async_with_pipes(nullptr, argv, env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                                &run.pid, nullptr, &out_fd, &err_fd, &error);
  g_strfreev(env);
  EXPECT_TRUE(spawned) << (error ? error->message : "");
  if (!spawned) return run;
  auto read_all = [](int fd, std::string& into, bool line) {
    char buffer[512];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      into.append(buffer, static_cast<size_t>(n));
      if (line && into.find('\n') != std::string::npos) break;
    }
  };
  if (ready_line) {
    read_all(out_fd, run.out, true);
    run.out_fd = out_fd;
    ::close(err_fd);
    return run;
  }
  read_all(err_fd, run.err, false);
  read_all(out_fd, run.out, false);
  ::close(out_fd);
  ::close(err_fd);
  int status = 0;
  ::waitpid(run.pid, &status, 0);
  run.took = std::chrono::steady_clock::now() - started;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  g_spawn_close_pid(run.pid);
  return run;
}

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

// A first start that does not answer (stopped) holds a later start for the
// registration's bound only: the later one runs on its own, well within
// the five seconds a player waits for a window.
TEST(SingleInstance, AFirstThatDoesNotAnswerLeavesTheSecondOnItsOwn) {
  const std::string id = "com.selvo.tarnavel.stopped" + std::to_string(::getpid());
  Child first = run_self({{"TARNAVEL_FIRST_START", id}}, true);
  ASSERT_EQ(first.out, "ready\n");
  ASSERT_EQ(::kill(first.pid, SIGSTOP), 0);
  Child second = run_self({{"TARNAVEL_SECOND_START", id}}, false);
  ::kill(first.pid, SIGKILL);
  ::kill(first.pid, SIGCONT);
  ::waitpid(first.pid, nullptr, 0);
  ::close(first.out_fd);
  g_spawn_close_pid(first.pid);
  EXPECT_EQ(second.status, kOnItsOwn) << second.err;
  EXPECT_LT(second.took, std::chrono::seconds(5));
}

// A bus that takes the connection and never says a word (a socket that
// listens and never reads) ends the wait with an error naming the session
// bus, within the ten seconds the start may take before its window.
TEST(SingleInstance, ABusThatNeverAnswersIsNamedWithinTheBound) {
  gchar* dir = g_dir_make_tmp("tarnavel-bus-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  const std::string path = std::string(dir) + "/bus";
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 16), 0);
  Child start = run_self(
      {{"TARNAVEL_SECOND_START", "com.selvo.tarnavel.silent"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path}},
      false);
  ::close(listener);
  ::unlink(path.c_str());
  ::rmdir(dir);
  g_free(dir);
  EXPECT_EQ(start.status, kBusSilent) << start.err;
  EXPECT_NE(start.err.find("the session bus at unix:path=" + path + " does not answer"), std::string::npos)
      << start.err;
  EXPECT_LT(start.took, std::chrono::seconds(10));
}

// A session bus of the test's own (a dbus-daemon), reached through a relay
// that hands on each of the bus's messages only `delay` after it came: a
// bus that answers every message, slowly, as a loaded desktop's does. A
// call from one start to another is passed on twice, so it takes twice
// the delay.
class SlowBus {
 public:
  explicit SlowBus(std::chrono::milliseconds delay) : delay_(delay) {
    gchar* dir = g_dir_make_tmp("tarnavel-slow-bus-XXXXXX", nullptr);
    EXPECT_NE(dir, nullptr);
    dir_ = dir ? dir : "";
    g_free(dir);
    const std::string bus = dir_ + "/bus";
    std::string listen = "--address=unix:path=" + bus;
    gchar* argv[] = {const_cast<gchar*>("dbus-daemon"),
                     const_cast<gchar*>("--session"),
                     const_cast<gchar*>("--nofork"),
                     const_cast<gchar*>("--print-address"),
                     listen.data(),
                     nullptr};
    gint out = -1;
    GError* error = nullptr;
    const bool spawned = g_spawn_async_with_pipes(nullptr, argv, nullptr,
                                                  GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                                                  nullptr, nullptr, &daemon_, nullptr, &out, nullptr, &error);
    EXPECT_TRUE(spawned) << (error ? error->message : "");
    if (!spawned) return;
    // The daemon prints its address once it listens.
    std::string printed;
    char c = 0;
    while (printed.find('\n') == std::string::npos && ::read(out, &c, 1) == 1) printed += c;
    ::close(out);
    EXPECT_NE(printed.find(bus), std::string::npos) << printed;

    listener_ = unix_socket(dir_ + "/slow", true);
    address = "unix:path=" + dir_ + "/slow";
    relay_ = std::thread([this, bus] {
      for (;;) {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        const int daemon = unix_socket(bus, false);
        std::lock_guard hold(mutex_);
        sockets_.push_back(client);
        sockets_.push_back(daemon);
        pumps_.emplace_back([client, daemon] { pump(client, daemon, std::chrono::milliseconds(0)); });
        pumps_.emplace_back([this, client, daemon] { pump(daemon, client, delay_); });
      }
    });
  }
  ~SlowBus() {
    ::shutdown(listener_, SHUT_RDWR);
    if (relay_.joinable()) relay_.join();
    ::close(listener_);
    {
      std::lock_guard hold(mutex_);
      for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& pump : pumps_) pump.join();
    for (int fd : sockets_) ::close(fd);
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      ::waitpid(daemon_, nullptr, 0);
      g_spawn_close_pid(daemon_);
    }
    std::string rm = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(rm.c_str()), 0);
  }
  SlowBus(const SlowBus&) = delete;
  SlowBus& operator=(const SlowBus&) = delete;

  std::string address;

 private:
  static int unix_socket(const std::string& path, bool listening) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::strncpy(at.sun_path, path.c_str(), sizeof at.sun_path - 1);
    const auto* where = reinterpret_cast<sockaddr*>(&at);
    if (listening) {
      EXPECT_EQ(::bind(fd, where, sizeof at), 0);
      EXPECT_EQ(::listen(fd, 16), 0);
    } else {
      EXPECT_EQ(::connect(fd, where, sizeof at), 0) << path;
    }
    return fd;
  }

  // Copies what `from` sends to `to`, each piece `delay` after it came,
  // in order, until either side closes.
  static void pump(int from, int to, std::chrono::milliseconds delay) {
    struct Piece {
      std::chrono::steady_clock::time_point due;
      std::string bytes;
    };
    std::mutex mutex;
    std::condition_variable came;
    std::deque<Piece> pieces;
    bool ended = false;
    std::thread writer([&] {
      for (;;) {
        std::unique_lock hold(mutex);
        came.wait(hold, [&] { return ended || !pieces.empty(); });
        if (pieces.empty()) return;
        Piece piece = std::move(pieces.front());
        pieces.pop_front();
        hold.unlock();
        std::this_thread::sleep_until(piece.due);
        if (::send(to, piece.bytes.data(), piece.bytes.size(), MSG_NOSIGNAL) < 0) return;
      }
    });
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      std::lock_guard hold(mutex);
      pieces.push_back({std::chrono::steady_clock::now() + delay, std::string(buffer, static_cast<size_t>(got))});
      came.notify_one();
    }
    {
      std::lock_guard hold(mutex);
      ended = true;
      came.notify_one();
    }
    writer.join();
    ::shutdown(to, SHUT_WR);
  }

  std::chrono::milliseconds delay_;
  std::string dir_;
  GPid daemon_ = 0;
  int listener_ = -1;
  std::thread relay_;
  std::mutex mutex_;
  std::vector<int> sockets_;
  std::vector<std::thread> pumps_;
};

// A slow bus is no silent bus: on a bus that answers every message, each
// 1.5 s late (a handshake of several round trips, then the id, then the
// holder's answer, passed on twice), a start takes the id, and a second
// start asks it to raise its window and ends.
TEST(SingleInstance, ASlowBusIsWaitedForAndASecondStartHandsOver) {
  SlowBus bus(std::chrono::milliseconds(1500));
  const std::string id = "com.selvo.tarnavel.slow" + std::to_string(::getpid());
  Child first = run_self({{"TARNAVEL_FIRST_START", id}, {"DBUS_SESSION_BUS_ADDRESS", bus.address}}, true);
  ASSERT_EQ(first.out, "ready\n");
  Child second = run_self({{"TARNAVEL_SECOND_START", id}, {"DBUS_SESSION_BUS_ADDRESS", bus.address}}, false);
  EXPECT_EQ(second.status, kHandedOver) << second.err;
  std::string raised;
  if (second.status == kHandedOver) {
    char c = 0;
    while (raised.find('\n') == std::string::npos && ::read(first.out_fd, &c, 1) == 1) raised += c;
  }
  ::kill(first.pid, SIGKILL);
  ::waitpid(first.pid, nullptr, 0);
  ::close(first.out_fd);
  g_spawn_close_pid(first.pid);
  EXPECT_EQ(raised, second.status == kHandedOver ? "raised\n" : "");
}

TEST(SingleInstance, AnIdThatIsNoBusNameIsRefused) {
  auto refused = SingleInstance::start("not an id");
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_string(refused.error()), "invalid application id: not an id");
}

}  // namespace
}  // namespace platform::shell
