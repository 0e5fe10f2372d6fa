/*
 * Tests saving and loading of gameData.json on a real file system, with special attention to
 * failure. Each test gets its own temporary folder and a GameData parsed from the golden fixture,
 * runs the asynchronous save or load to completion with block_on, and then inspects the bytes, the
 * inode or the kind of error. The golden text doubles as the expected file content, so saving must
 * reproduce it exactly.
 */
#include "corvane/launcher/game_data_file.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <fstream>
#include <sstream>

#include "platform/runtime/runtime.hpp"

namespace corvane::launcher {
namespace {

namespace fs = std::filesystem;
using platform::runtime::block_on;

// A file that cannot be opened gives an empty string, which then fails the comparison with the
// golden text.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct GameDataFile : ::testing::Test {
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/gamedata-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    golden = slurp(fs::path(TARNAVEL_SOURCE_DIR) / "tests/fixtures/game/game_data_golden.json");
    auto parsed = parse_game_data(golden);
    ASSERT_TRUE(parsed) << platform::error_string(parsed.error());
    data = std::move(*parsed);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
  std::string golden;
  GameData data;
};

TEST_F(GameDataFile, SaveCreatesTheFolderAndLoadReadsItBack) {
  // Neither "a" nor "b" exists yet, so the save has to create both levels.
  const fs::path game = dir / "a" / "b";
  auto saved = block_on(save_game_data(game, data));
  ASSERT_TRUE(saved) << saved.error().debug();
  EXPECT_EQ(slurp(game / "gameData.json"), golden);

  auto loaded = block_on(load_game_data(game));
  ASSERT_TRUE(loaded) << loaded.error().debug();
  EXPECT_EQ(*loaded, data);

  // The same data again leaves the file as it is; other data replaces it.
  auto inode = [&] {
    struct stat st {};
    EXPECT_EQ(::stat((game / "gameData.json").c_str(), &st), 0);
    return st.st_ino;
  };
  const auto first = inode();
  ASSERT_TRUE(block_on(save_game_data(game, data)));
  // An unchanged inode shows that saving equal data did not swap in a new file.
  EXPECT_EQ(inode(), first);
  GameData other = data;
  other.loader_main_class = "other.Main";
  ASSERT_TRUE(block_on(save_game_data(game, other)));
  // A different inode shows that the changed data arrived as a new file and was not written into
  // the old one.
  EXPECT_NE(inode(), first);
  auto reloaded = block_on(load_game_data(game));
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(*reloaded, other);
}

TEST_F(GameDataFile, LoadFailuresAreIoOrJson) {
  auto missing = block_on(load_game_data(dir));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(std::holds_alternative<error::CoreError::Io>(missing.error().value));
  EXPECT_TRUE(missing.error().display().starts_with("IO error: ")) << missing.error().display();

  // The byte 0xff cannot occur in UTF-8. Such a file is reported as Io, whereas readable text
  // lacking required members, below, is Json.
  std::ofstream(dir / "gameData.json", std::ios::binary) << "{\"minecraftJson\":\"\xff\"}";
  auto not_utf8 = block_on(load_game_data(dir));
  ASSERT_FALSE(not_utf8);
  EXPECT_TRUE(std::holds_alternative<error::CoreError::Io>(not_utf8.error().value));

  std::ofstream(dir / "gameData.json", std::ios::binary) << "{\"minecraftVersion\":\"1.0\"}";
  auto invalid = block_on(load_game_data(dir));
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(std::holds_alternative<error::CoreError::Json>(invalid.error().value));
  EXPECT_TRUE(invalid.error().display().starts_with("JSON error: ")) << invalid.error().display();
}

// A write that fails part-way (here: the file-size limit is hit) must not
// leave a truncated or half-written gameData.json behind.
TEST_F(GameDataFile, FailedSaveLeavesThePreviousFileWhole) {
  ASSERT_TRUE(block_on(save_game_data(dir, data)));
  GameData bigger = data;
  // Makes the output about 64 KiB longer, well beyond the 1024 bytes of headroom that the limit
  // leaves over the golden size.
  bigger.loader_main_class = std::string(64 * 1024, 'x');

  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process. When it is ignored, the write fails with an error that
  // the save can report.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be restored without
  // privileges.
  small.rlim_cur = golden.size() + 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto saved = block_on(save_game_data(dir, bigger));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);

  // The limit and the signal handler are restored before this check, since an ASSERT returns early
  // and would otherwise leave them in force for later tests.
  ASSERT_FALSE(saved);
  EXPECT_TRUE(std::holds_alternative<error::CoreError::Io>(saved.error().value));
  EXPECT_EQ(slurp(dir / "gameData.json"), golden);
  // Any other name in the folder would be a leftover of the failed write.
  for (const auto& entry : fs::directory_iterator(dir)) EXPECT_EQ(entry.path().filename(), "gameData.json");

  // A game directory that cannot be created is an Io failure as well.
  std::ofstream(dir / "plain-file") << "x";
  // The parent is a regular file, so no directory can be created beneath it.
  auto blocked = block_on(save_game_data(dir / "plain-file" / "game", data));
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(std::holds_alternative<error::CoreError::Io>(blocked.error().value));
}

}  // namespace
}  // namespace corvane::launcher
