#include "corvane/launcher/game_process.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/process/line_splitter.hpp"
#include "platform/process/run.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::launcher {
namespace {

namespace fs = std::filesystem;
using platform::runtime::block_on;
using platform::runtime::Task;

struct Received {
  std::vector<std::string> out;  // Output lines, the command line first
  std::vector<std::string> err;  // ErrorOutput lines
};

// Starts the game and drains the channel until every sender is gone (both
// pipes at their end), then waits for the exit.
struct GameRun {
  error::CoreResult<platform::process::Child> child = error::core_fail(error::CoreError::GameDataNotReady{});
  Received events;
  int exit_code = -1;
};

Task<GameRun> run_game_command(GameCommand cmd) {
  LaunchChannel channel(kLaunchChannelCapacity);
  GameRun run;
  auto start = start_game(std::move(cmd), channel.sender());
  run.child = co_await std::move(start);
  for (;;) {
    auto next = channel.receive();
    auto event = co_await std::move(next);
    if (!event) break;
    if (auto* o = std::get_if<Output>(&*event)) run.events.out.push_back(o->line);
    if (auto* e = std::get_if<ErrorOutput>(&*event)) run.events.err.push_back(e->line);
  }
  if (run.child) {
    auto wait = run.child->wait();
    auto status = co_await std::move(wait);
    if (status) run.exit_code = status->as_int();
  }
  co_return run;
}

struct GameProcess : ::testing::Test {
  void SetUp() override {
    char tmpl[] = "/tmp/gamestart-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    fs::create_directories(dir / "game");
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path script(const std::string& body) {
    fs::path p = dir / "java";
    std::ofstream(p, std::ios::binary) << "#!/bin/sh\n" << body;
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }
  fs::path dir;
};

// The fake game prints through both pipes: a CRLF line, an empty line, a
// line with a byte that is not UTF-8, a line far above the line cap, and an
// unterminated last line; then exits with a chosen code.
TEST_F(GameProcess, ForwardsEveryLineOfBothPipesAndTheExitCode) {
  const fs::path java = script(
      "printf 'cwd=%s\\n' \"$(pwd)\"\n"
      "printf 'args=%s|%s\\n' \"$1\" \"$2\"\n"
      "printf 'crlf line\\r\\n\\n'\n"
      "printf 'bad \\377 byte\\n'\n"
      "printf 'after bad\\n'\n"
      "printf 'warn one\\nwarn two' >&2\n"
      "head -c 200000 /dev/zero | tr '\\0' a; printf '\\n'\n"
      "printf 'no line end'\n"
      "exit 7\n");
  GameCommand cmd{java.string(), {"--accessToken", "tok", "a b"}, dir / "game", "tok"};
  GameRun run = block_on(run_game_command(cmd));
  ASSERT_TRUE(run.child) << run.child.error().debug();
  EXPECT_EQ(run.exit_code, 7);

  ASSERT_FALSE(run.events.out.empty());
  EXPECT_EQ(run.events.out[0], java.string() + " --accessToken <access_token> a b");
  std::vector<std::string> out(run.events.out.begin() + 1, run.events.out.end());
  ASSERT_GE(out.size(), 8u);
  EXPECT_EQ(out[0], "cwd=" + (dir / "game").string());
  EXPECT_EQ(out[1], "args=--accessToken|tok");
  EXPECT_EQ(out[2], "crlf line");
  EXPECT_EQ(out[3], "");
  EXPECT_EQ(out[4], "bad \xEF\xBF\xBD byte");
  EXPECT_EQ(out[5], "after bad");
  // The long line comes in capped pieces that add up to the whole line.
  std::string joined;
  for (std::size_t i = 6; i + 1 < out.size(); ++i) {
    EXPECT_LE(out[i].size(), platform::process::kDefaultMaxLine);
    joined += out[i];
  }
  EXPECT_EQ(joined, std::string(200000, 'a'));
  EXPECT_EQ(out.back(), "no line end");
  EXPECT_EQ(run.events.err, (std::vector<std::string>{"warn one", "warn two"}));
}

TEST_F(GameProcess, AMissingExecutableFailsAfterTheCommandLineWasSent) {
  GameCommand cmd{(dir / "no-such-java").string(), {"-version"}, dir / "game", ""};
  GameRun run = block_on(run_game_command(cmd));
  ASSERT_FALSE(run.child);
  ASSERT_TRUE(std::holds_alternative<error::CoreError::ProcessError>(run.child.error().value));
  EXPECT_TRUE(run.child.error().debug().starts_with("ProcessError(\"")) << run.child.error().debug();
  EXPECT_EQ(run.events.out, (std::vector<std::string>{(dir / "no-such-java").string() + " -version"}));
  EXPECT_TRUE(run.events.err.empty());
}

TEST_F(GameProcess, ReportsTheCodeOfAGameKilledByASignal) {
  const fs::path java = script("kill -9 $$\n");
  GameRun run = block_on(run_game_command(GameCommand{java.string(), {}, dir / "game", ""}));
  ASSERT_TRUE(run.child);
  EXPECT_EQ(run.exit_code, 137);
}

// The game outlives its handle: dropping the Child (as a closing launcher
// does) neither kills it nor stops its output from being read.
TEST_F(GameProcess, TheGameKeepsRunningWhenItsHandleIsDropped) {
  const fs::path java = script("sleep 0.3\necho still here\necho done > marker\n");
  auto run = [&]() -> Task<std::vector<std::string>> {
    LaunchChannel channel(kLaunchChannelCapacity);
    auto start = start_game(GameCommand{java.string(), {}, dir / "game", ""}, channel.sender());
    auto child = co_await std::move(start);
    std::vector<std::string> lines;
    if (!child) co_return lines;
    { auto dropped = std::move(*child); }
    for (;;) {
      auto next = channel.receive();
      auto event = co_await std::move(next);
      if (!event) break;
      if (auto* o = std::get_if<Output>(&*event)) lines.push_back(o->line);
    }
    co_return lines;
  };
  auto lines = block_on(run());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "still here");
  EXPECT_TRUE(fs::exists(dir / "game" / "marker"));
}

// One real JVM: a main class compiled at test time prints its arguments, its
// working directory and a line on standard error.
TEST_F(GameProcess, StartsARealJvm) {
  const fs::path jdk = "/usr/lib/jvm/java-17-openjdk-amd64/bin";
  if (!fs::exists(jdk / "javac")) GTEST_SKIP() << "no JDK 17";
  const fs::path classes = fs::read_symlink("/proc/self/exe").parent_path() / "gamestart_jvm_classes";
  fs::create_directories(classes);
  std::ofstream(classes / "Main.java") << R"(public class Main {
  public static void main(String[] args) {
    System.out.println("dir=" + System.getProperty("user.dir"));
    for (String a : args) System.out.println("arg=" + a);
    System.err.println("done");
    System.exit(args.length);
  }
}
)";
  platform::process::Command javac;
  javac.program = (jdk / "javac").string();
  javac.args = {"-d", classes.string(), (classes / "Main.java").string()};
  auto compiled = platform::process::run(javac);
  ASSERT_TRUE(compiled) << platform::error_string(compiled.error());
  ASSERT_TRUE(compiled->status.success()) << compiled->err;

  GameCommand cmd{(jdk / "java").string(),
                  {"-Xmx64M", "-cp", classes.string(), "Main", "--username", "Steve", "two words"},
                  dir / "game",
                  ""};
  GameRun run = block_on(run_game_command(cmd));
  ASSERT_TRUE(run.child) << run.child.error().debug();
  EXPECT_EQ(run.exit_code, 3);
  ASSERT_EQ(run.events.out.size(), 5u);
  EXPECT_EQ(run.events.out[1], "dir=" + (dir / "game").string());
  EXPECT_EQ(run.events.out[2], "arg=--username");
  EXPECT_EQ(run.events.out[3], "arg=Steve");
  EXPECT_EQ(run.events.out[4], "arg=two words");
  EXPECT_EQ(run.events.err, std::vector<std::string>{"done"});
}

}  // namespace
}  // namespace corvane::launcher
