// Child processes for real: a shell fixture for the line reader, exit codes
// and signals, start failures, descriptors, working directory, environment.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/child.hpp"
#include "platform/process/line_reader.hpp"
#include "platform/process/run.hpp"
#include "platform/runtime/runtime.hpp"

namespace pp = platform::process;
namespace rt = platform::runtime;
using namespace std::chrono_literals;

namespace {

const std::string kFixture = std::string(TARNAVEL_SOURCE_DIR) + "/tests/platform/process/fixtures/lines.sh";

// The arguments reach /bin/sh as they stand: {"-c", text} runs the text, while {kFixture, "3"}
// runs the script file with "3" as its $1, so the file needs no execute bit.
pp::Command sh(std::vector<std::string> args) {
  pp::Command c;
  c.program = "/bin/sh";
  c.args = std::move(args);
  return c;
}

// A failed start is carried in status, with both line lists empty.
struct Collected {
  std::vector<pp::Line> out, err;
  platform::Result<pp::ExitStatus> status;
};

// Takes the pipe by value so that the coroutine owns it across its suspensions. Each next() has
// three outcomes: an error, which discards the lines read so far, an empty optional at the end of
// the stream, or a line.
rt::Task<platform::Result<std::vector<pp::Line>>> read_lines(pp::OutputPipe pipe, std::size_t max_line) {
  pp::LineReader reader(std::move(pipe), max_line);
  std::vector<pp::Line> lines;
  for (;;) {
    auto next = co_await reader.next();
    if (!next) co_return std::unexpected(next.error());
    if (!*next) co_return lines;
    lines.push_back(std::move(**next));
  }
}

// Reads stdout to its end before it turns to stderr, so scripts run through it must keep stderr
// short: a child blocked on a full stderr pipe would never close its stdout. The exit status is
// awaited last, after both streams have ended.
rt::Task<Collected> collect(pp::Command cmd, std::size_t max_line) {
  auto child = pp::spawn(std::move(cmd));
  // EXPECT rather than ASSERT: a fatal assertion expands to a plain return, which a coroutine
  // can't contain. The co_return below does the leaving instead.
  EXPECT_TRUE(child) << (child ? "" : platform::error_string(child.error()));
  if (!child) co_return Collected{{}, {}, std::unexpected(child.error())};
  auto out = co_await read_lines(std::move(*child->take_stdout()), max_line);
  auto err = co_await read_lines(std::move(*child->take_stderr()), max_line);
  // Kept out of one big expression: GCC 12 mishandles temporaries that share
  // a full-expression with co_await.
  auto status = co_await child->wait();
  Collected c;
  // A read error isn't passed on by itself; it leaves that stream's list empty, which a caller
  // sees when it compares the lines.
  if (out) c.out = std::move(*out);
  if (err) c.err = std::move(*err);
  c.status = std::move(status);
  co_return c;
}

std::vector<std::string> texts(const std::vector<pp::Line>& lines) {
  std::vector<std::string> t;
  for (auto& l : lines) t.push_back(l.text);
  return t;
}

TEST(ChildLines, FixtureLinesAndExitCode) {
  auto c = rt::block_on(collect(sh({kFixture, "3"}), pp::kDefaultMaxLine));
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(texts(c.out), (std::vector<std::string>{
                              "first line",
                              "windows line",                           // "\r\n": the "\r" goes too
                              "",                                       // empty lines are lines
                              "caf\xC3\xA9",                            // valid UTF-8 untouched
                              "bad " + fffd + " byte and cut " + fffd,  // lossy, one U+FFFD per bad run
                              "only\rinner cr",                         // only a "\r" right before "\n" is removed
                              "no newline at end",                      // unterminated last line still delivered
                          }));
  ASSERT_EQ(c.out.size(), 7u);
  EXPECT_TRUE(c.out[4].replaced);
  EXPECT_FALSE(c.out[3].replaced);
  EXPECT_EQ(texts(c.err), (std::vector<std::string>{"to stderr"}));
  ASSERT_TRUE(c.status);
  EXPECT_EQ(*c.status, (pp::ExitStatus{false, 3, 0, false}));
  EXPECT_EQ(c.status->describe(), "exit code 3");
}

TEST(ChildLines, OverLongLineComesInBoundedPieces) {
  // The 10000 bytes split at 4096 into 4096, 4096 and 1808, and "short" makes the fourth line. The
  // 1808-byte piece is ended by the line feed, so it isn't partial.
  auto c = rt::block_on(collect(sh({"-c", "head -c 10000 /dev/zero | tr '\\0' a; printf '\\nshort\\n'"}), 4096));
  ASSERT_EQ(c.out.size(), 4u);
  EXPECT_EQ(c.out[0].text.size(), 4096u);
  EXPECT_TRUE(c.out[0].partial);
  EXPECT_EQ(c.out[1].text.size(), 4096u);
  EXPECT_EQ(c.out[2].text.size(), 10000u - 2 * 4096u);
  EXPECT_FALSE(c.out[2].partial);
  EXPECT_EQ(c.out[3].text, "short");
}

TEST(ChildExit, CodesAndSignals) {
  struct Case {
    std::string script;
    pp::ExitStatus want;
    int as_int;
    std::string text;
  };
  // $$ is the shell itself, so the kill scripts end the very process being waited for. For a
  // signal the code stays 0 and as_int gives 128 plus the signal number, as shells report it: 137
  // for SIGKILL, 143 for SIGTERM.
  std::vector<Case> cases = {
      {"exit 0", {false, 0, 0, false}, 0, "exit code 0"},
      {"exit 1", {false, 1, 0, false}, 1, "exit code 1"},
      {"exit 255", {false, 255, 0, false}, 255, "exit code 255"},
      {"kill -KILL $$", {true, 0, SIGKILL, false}, 128 + SIGKILL, "killed by signal 9 (SIGKILL)"},
      {"kill -TERM $$", {true, 0, SIGTERM, false}, 128 + SIGTERM, "killed by signal 15 (SIGTERM)"},
  };
  for (const auto& c : cases) {
    auto got = rt::block_on(collect(sh({"-c", c.script}), pp::kDefaultMaxLine));
    ASSERT_TRUE(got.status) << c.script;
    EXPECT_EQ(*got.status, c.want) << c.script;
    EXPECT_EQ(got.status->as_int(), c.as_int) << c.script;
    EXPECT_EQ(got.status->describe(), c.text) << c.script;
    // A killed child has code 0 as well, so success can't be judged by the code alone.
    EXPECT_EQ(got.status->success(), c.as_int == 0) << c.script;
  }
}

TEST(ChildStart, FailuresAreErrorValues) {
  struct Case {
    pp::Command cmd;
    std::string text;
  };
  pp::Command missing_path;
  missing_path.program = "/nonexistent/tarnavel-no-such-program";
  pp::Command missing_name;
  missing_name.program = "tarnavel-no-such-program";
  pp::Command not_executable;
  not_executable.program = kFixture;  // a script without the execute bit
  // The program exists here and only the folder is missing, so the message has to blame the
  // folder, not /bin/sh.
  pp::Command bad_dir = sh({"-c", "true"});
  bad_dir.working_dir = "/nonexistent/dir";
  std::vector<Case> cases = {
      {missing_path, "cannot start /nonexistent/tarnavel-no-such-program: No such file or directory"},
      {missing_name, "cannot start tarnavel-no-such-program: No such file or directory"},
      {not_executable, "cannot start " + kFixture + ": Permission denied"},
      {bad_dir, "cannot start /bin/sh: working directory not found: /nonexistent/dir"},
      {pp::Command{}, "cannot start a process: no program given"},
  };
  for (auto& c : cases) {
    auto r = pp::spawn(c.cmd);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(platform::error_string(r.error()), c.text);
  }
  auto r = pp::spawn(missing_path);
  ASSERT_FALSE(r);
  // Besides its text, the error carries the errno of the failed start as an int detail, so callers
  // can tell causes apart without parsing the message.
  ASSERT_NE(r.error().find_detail<int>(), nullptr);
  EXPECT_EQ(*r.error().find_detail<int>(), ENOENT);
  // The failed child was reaped: there is no child left to wait for.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  // ECHILD means this process has no children whatsoever, so the check also needs earlier tests in
  // the same process to have left none behind. A running child would have made waitpid return 0,
  // an unreaped one its pid.
  EXPECT_EQ(errno, ECHILD);
}

TEST(ChildStart, WorkingDirEnvironmentAndStdin) {
  auto dir = std::filesystem::temp_directory_path() / ("tarnavel-process-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ::setenv("TARNAVEL_TEST_DROPPED", "present", 1);
  ::setenv("TARNAVEL_TEST_KEPT", "kept", 1);
  // After the script, sh takes the next two arguments as $0 and $1; the quotes, $HOME and
  // semicolon must come back unexpanded. cat must find its input at the end at once and print
  // nothing, or the test would hang. ${NAME-unset} gives "unset" only for a variable that is
  // absent, not for an empty one.
  auto cmd = sh({"-c",
                 "pwd; echo \"$TARNAVEL_TEST_SET\"; echo \"${TARNAVEL_TEST_DROPPED-unset}\"; "
                 "echo \"$TARNAVEL_TEST_KEPT\"; cat; echo \"arg:$0:$1\"",
                 "zero", "it's \"quoted\" $HOME; no shell"});
  cmd.working_dir = dir;
  // A value sets the variable for the child; nullopt removes one it would have inherited.
  cmd.env = {{"TARNAVEL_TEST_SET", "a b=c"}, {"TARNAVEL_TEST_DROPPED", std::nullopt}};
  auto out = pp::run(cmd);
  ASSERT_TRUE(out) << platform::error_string(out.error());
  // The path is made canonical because the temporary folder may lie behind a link, which the
  // child's pwd resolves.
  EXPECT_EQ(out->out, std::filesystem::canonical(dir).string() +
                          "\na b=c\nunset\nkept\narg:zero:it's \"quoted\" $HOME; no shell\n");
  EXPECT_TRUE(out->status.success());

  // Without the inherited environment only the overrides remain.
  auto bare = sh({"-c", "echo \"${TARNAVEL_TEST_KEPT-unset}:$ONLY\""});
  bare.inherit_env = false;
  bare.env = {{"ONLY", "this"}};
  auto b = pp::run(bare);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->out, "unset:this\n");
  std::filesystem::remove_all(dir);
}

TEST(ChildStart, OtherDescriptorsAreNotInherited) {
  // A descriptor opened without close-on-exec, as a careless library might.
  int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  // dup2 leaves close-on-exec off on the copy, and 77 is far above the numbers ls would get for
  // its own handles.
  int high = ::dup2(fd, 77);
  ASSERT_EQ(high, 77);
  // /proc/self is ls itself, so the listing shows what came through both the start of the shell
  // and the start of ls.
  auto out = pp::run(sh({"-c", "ls /proc/self/fd"}));
  ::close(fd);
  ::close(high);
  ASSERT_TRUE(out);
  std::vector<std::string> fds;
  std::size_t pos = 0;
  // Relies on ls ending its last name with a line feed: without one, nl would be npos and nl + 1
  // would wrap to 0, starting the loop over.
  while (pos < out->out.size()) {
    auto nl = out->out.find('\n', pos);
    fds.push_back(out->out.substr(pos, nl - pos));
    pos = nl + 1;
  }
  // 0-2 are the standard streams; one more is ls's own handle on the folder.
  EXPECT_LE(fds.size(), 4u) << out->out;
  for (auto& f : fds) EXPECT_NE(f, "77");
}

TEST(ChildRun, SyncAndAsyncCollectBothStreams) {
  auto cmd = sh({"-c", "echo out; echo err >&2; exit 4"});
  auto sync = pp::run(cmd);
  auto async = rt::block_on(pp::run_async(cmd));
  for (auto* r : {&sync, &async}) {
    ASSERT_TRUE(*r);
    EXPECT_EQ((*r)->out, "out\n");
    EXPECT_EQ((*r)->err, "err\n");
    EXPECT_EQ((*r)->status.as_int(), 4);
    EXPECT_FALSE((*r)->truncated);
  }
  // Going over the limit isn't an error: the first 100 of the 5000 bytes are kept and truncated is
  // set.
  auto capped = pp::run(sh({"-c", "head -c 5000 /dev/zero"}), 100);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->out.size(), 100u);
  EXPECT_TRUE(capped->truncated);
}

bool alive(int pid) {
  // A zombie still answers kill(0); look at its state instead.
  std::string stat;
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return false;
  char buf[512] = {};
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  stat.assign(buf, n);
  // The stat line reads like "123 (sleep) S ...". The command name may hold parentheses of its
  // own, so the search is for the last one; the state letter stands two characters after it.
  auto close_paren = stat.rfind(')');
  return close_paren != std::string::npos && close_paren + 2 < stat.size() && stat[close_paren + 2] != 'Z';
}

template <class F>
bool eventually(F cond) {
  // Up to 3000 tries with a pause of at least 1 ms give the condition three seconds or more, and
  // it is tried once again after the last pause.
  for (int i = 0; i < 3000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return cond();
}

TEST(ChildLifetime, DroppingKillsUnlessDetached) {
  // The pids are kept outside the block because both child handles end with it, and that end is
  // what the test is about.
  int attached_pid, detached_pid;
  {
    pp::Command c;
    c.program = "sleep";
    c.args = {"30"};
    auto attached = pp::spawn(c);
    // Set only after the first spawn, so the two children differ in nothing but this flag.
    c.detached = true;
    auto detached = pp::spawn(c);
    ASSERT_TRUE(attached && detached);
    attached_pid = attached->pid();
    detached_pid = detached->pid();
    EXPECT_FALSE(attached->try_wait());
    // The detached child leads a session of its own.
    EXPECT_EQ(::getsid(detached_pid), detached_pid);
    EXPECT_NE(::getsid(attached_pid), attached_pid);
  }
  // Killed and reaped in the background: gone, not a zombie.
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(attached_pid)); }));
  EXPECT_TRUE(alive(detached_pid));
  ::kill(detached_pid, SIGKILL);
  // A zombie keeps its /proc entry, so the entry vanishes only once the detached child has been
  // reaped too, although its handle is long gone.
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(detached_pid)); }));
}

TEST(ChildLifetime, KillAndWaitFromSeveralTasks) {
  pp::Command c;
  c.program = "sleep";
  c.args = {"30"};
  auto child = pp::spawn(c);
  ASSERT_TRUE(child);
  // Two waits on strands of their own. The kernel hands out a child's exit status once, so both
  // must be served from a single reaping and get equal results.
  auto w1 = boost::asio::co_spawn(rt::task_strand(), child->wait(), boost::asio::use_future);
  auto w2 = boost::asio::co_spawn(rt::task_strand(), child->wait(), boost::asio::use_future);
  std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(child->kill(SIGTERM));
  auto s1 = w1.get(), s2 = w2.get();
  ASSERT_TRUE(s1 && s2);
  EXPECT_EQ(s1->signal, SIGTERM);
  EXPECT_EQ(*s1, *s2);
  // The status stays available after the waits have taken it; for a child still running try_wait
  // gives nothing.
  EXPECT_EQ(child->try_wait(), *s1);
  EXPECT_TRUE(child->kill());  // after the end: nothing to do, no error
}

}  // namespace
