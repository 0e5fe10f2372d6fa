#include "launch/run_game.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include <boost/asio/ip/tcp.hpp>

#include "corvane/launcher/connectivity.hpp"
#include "corvane/launcher/game_data.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarnavel::launch {
namespace {

namespace fs = std::filesystem;
namespace launcher = corvane::launcher;
using platform::runtime::block_on;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// No network: the connectivity check goes to a loopback port nobody listens
// on, so the launch starts from the game directory's gameData.json.
launcher::PrepareSteps offline_steps() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::string base = "http://127.0.0.1:" + std::to_string(a.local_endpoint().port());
  a.close();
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

struct RunGame : ::testing::Test {
  void SetUp() override {
    char tmpl[] = "/tmp/rungame-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    fs::create_directories(dir / "game");
  }
  void TearDown() override { fs::remove_all(dir); }

  app::args::GameLaunchOptions options() const {
    app::args::GameLaunchOptions o;
    o.game_dir = (dir / "game").string();
    o.version = "1.20.1";
    o.username = "Steve";
    o.uuid = "0123456789abcdef0123456789abcdef";
    o.access_token = "token";
    o.memory_min_mb = 512;
    o.memory_max_mb = 1024;
    return o;
  }
  fs::path dir;
};

TEST_F(RunGame, OfflineAPreparedDirectoryLaunchesAndAnEmptyOneDoesNot) {
  launcher::LaunchChannel channel(launcher::kLaunchChannelCapacity);
  auto empty = block_on(launch_and_wait(options(), channel.sender(), offline_steps()));
  EXPECT_EQ(empty.error, "failed to launch game: NoInternetNoCache");

  const fs::path java = dir / "java";
  std::ofstream(java) << "#!/bin/sh\nexit 7\n";
  fs::permissions(java, fs::perms::owner_all);
  auto data = launcher::parse_game_data(slurp(fs::path(TARNAVEL_SOURCE_DIR) / "tests/fixtures/game/game_data_golden.json"));
  ASSERT_TRUE(data) << platform::error_string(data.error());
  data->minecraft_java.path = java.string();
  std::string text;
  launcher::serialize_game_data(*data, text);
  std::ofstream(dir / "game" / "gameData.json", std::ios::binary) << text;

  auto started = block_on(launch_and_wait(options(), channel.sender(), offline_steps()));
  EXPECT_EQ(started.error, "");
  EXPECT_EQ(started.code, 7);
  EXPECT_EQ(slurp(dir / "game" / "gameData.json"), text);
}

}  // namespace
}  // namespace tarnavel::launch
