#include "launch/run_game.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "corvane/launcher/connectivity.hpp"
#include "launch_fixture.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarnavel::launch {
namespace {

namespace fs = std::filesystem;
namespace launcher = corvane::launcher;
using launch_test::slurp;
using platform::runtime::block_on;

// No network: the connectivity check goes to a loopback port nobody listens
// on, so the launch starts from the game directory's gameData.json.
launcher::PrepareSteps offline_run_steps() {
  const std::string base = launch_test::dead_loopback_base();
  launcher::PrepareSteps steps;
  steps.network_reachable = [base] { return launcher::network_reachable(base); };
  return steps;
}

// The launch's error text, or its game's exit code.
struct Ended {
  std::string error;
  int code = -1;
};

platform::runtime::Task<Ended> launch_and_wait(app::args::GameLaunchOptions options, launcher::LaunchSender sender,
                                               launcher::PrepareSteps steps) {
  auto child = co_await run_game(std::move(options), std::move(sender), std::move(steps));
  if (!child) co_return Ended{platform::error_string(child.error())};
  auto status = co_await child->wait();
  if (!status) co_return Ended{platform::error_string(status.error())};
  co_return Ended{"", status->code};
}

struct RunGame : launch_test::GameDirTest {
  RunGame() : GameDirTest("rungame") {}

  app::args::GameLaunchOptions options() const { return base_options(); }
};

TEST_F(RunGame, OfflineAPreparedDirectoryLaunchesAndAnEmptyOneDoesNot) {
  launcher::LaunchChannel channel(launcher::kLaunchChannelCapacity);
  auto empty = block_on(launch_and_wait(options(), channel.sender(), offline_run_steps()));
  EXPECT_EQ(empty.error, "failed to launch game: NoInternetNoCache");

  const fs::path java = dir / "java";
  std::ofstream(java) << "#!/bin/sh\nexit 7\n";
  fs::permissions(java, fs::perms::owner_all);
  ASSERT_NO_FATAL_FAILURE(write_game_data(java));

  auto started = block_on(launch_and_wait(options(), channel.sender(), offline_run_steps()));
  EXPECT_EQ(started.error, "");
  EXPECT_EQ(started.code, 7);
  EXPECT_EQ(slurp(dir / "game" / "gameData.json"), game_data_text);
}

// An empty or relative game directory would be wherever the process runs:
// refused before anything is asked for or written.
TEST_F(RunGame, AGameDirectoryThatIsNotAnAbsolutePathIsRefused) {
  launcher::LaunchChannel channel(launcher::kLaunchChannelCapacity);
  const std::pair<std::string, std::string> cases[] = {
      {"", "failed to launch game: no game folder given"},
      {"game", "failed to launch game: game folder \"game\" is not an absolute path"},
  };
  for (const auto& [game_dir, error] : cases) {
    auto o = options();
    o.game_dir = game_dir;
    auto ended = block_on(launch_and_wait(o, channel.sender(), offline_run_steps()));
    EXPECT_EQ(ended.error, error);
  }
}

}  // namespace
}  // namespace tarnavel::launch
