#pragma once

// What the launch tests share: a fresh folder holding a game directory, launch options
// pointing at it, a gameData.json made from the golden fixture, and a loopback address
// nobody answers on so that launches take the offline road.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "app/args/game_launch_options.hpp"
#include "corvane/launcher/game_data.hpp"

namespace launch_test {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// "http://127.0.0.1:PORT" for a port that was just free and is closed again.
inline std::string dead_loopback_base() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::string base = "http://127.0.0.1:" + std::to_string(a.local_endpoint().port());
  a.close();
  return base;
}

// Each test gets `dir`, a new folder under /tmp with an empty `game` folder inside,
// removed when the test ends.
class GameDirTest : public ::testing::Test {
 protected:
  explicit GameDirTest(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    std::string tmpl = "/tmp/" + prefix_ + "-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    std::filesystem::create_directories(dir / "game");
    // The claims of game folders live in the data folder: the test's own.
    if (const char* was = std::getenv("XDG_DATA_HOME")) data_home_was_ = was;
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  }
  void TearDown() override {
    if (data_home_was_)
      ::setenv("XDG_DATA_HOME", data_home_was_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(dir);
  }

  // Writes the game directory's gameData.json: the golden fixture with its Java path set
  // to `java`. The text written is kept in `game_data_text`.
  void write_game_data(const std::filesystem::path& java) {
    auto data = corvane::launcher::parse_game_data(
        slurp(std::filesystem::path(TARNAVEL_SOURCE_DIR) / "tests/fixtures/game/game_data_golden.json"));
    ASSERT_TRUE(data) << platform::error_string(data.error());
    data->minecraft_java.path = java.string();
    game_data_text.clear();
    corvane::launcher::serialize_game_data(*data, game_data_text);
    std::ofstream(dir / "game" / "gameData.json", std::ios::binary) << game_data_text;
  }

  // Options for version 1.20.1 in the game directory, signed in as Steve.
  tarnavel::app::args::GameLaunchOptions base_options() const {
    tarnavel::app::args::GameLaunchOptions o;
    o.game_dir = (dir / "game").string();
    o.version = "1.20.1";
    o.username = "Steve";
    o.uuid = "0123456789abcdef0123456789abcdef";
    o.access_token = "token";
    o.memory_min_mb = 512;
    o.memory_max_mb = 1024;
    return o;
  }

  std::filesystem::path dir;
  std::string game_data_text;

 private:
  std::string prefix_;
  std::optional<std::string> data_home_was_;
};

}  // namespace launch_test
