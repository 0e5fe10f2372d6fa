#include "app/game_folders.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "temp_folders.hpp"

namespace tarnavel::app {
namespace {

namespace fs = std::filesystem;

// A process that runs until it is killed, as a game does.
pid_t start_game() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (;;) ::pause();
  }
  return pid;
}

// A process is alive only as the very process that started then: not
// once it has ended (reaped or not), and not under another start time.
TEST(GameFolders, AProcessIsAliveByItsPidAndStartTime) {
  const auto me = process_start_time(::getpid());
  ASSERT_TRUE(me);
  EXPECT_TRUE(process_alive(::getpid(), *me));
  EXPECT_FALSE(process_alive(::getpid(), *me + 1));
  const pid_t game = start_game();
  ASSERT_GT(game, 0);
  const auto started = process_start_time(game);
  ASSERT_TRUE(started);
  EXPECT_TRUE(process_alive(game, *started));
  ::kill(game, SIGKILL);
  // Ended but not yet waited for: it no longer runs.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(game), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(process_alive(game, *started));
  ::waitpid(game, nullptr, 0);
  EXPECT_FALSE(process_alive(game, *started));
  EXPECT_FALSE(process_start_time(0));
}

// A claim outlives the process that took it while the game it recorded
// runs: a launcher that dies (here a child that ends without giving its
// claim back) leaves the folder claimed, for a launch and for a deletion,
// until that game has ended.
TEST(GameFolders, AClaimHoldsForTheGamesLifeAfterItsHolderDies) {
  testing::TempFolders t;
  const fs::path game_dir = t.root / "game";
  fs::create_directories(game_dir);
  const pid_t game = start_game();
  ASSERT_GT(game, 0);

  const pid_t launcher = ::fork();
  if (launcher == 0) {
    auto claim = claim_game_folder(game_dir);
    if (!claim) ::_exit(2);
    claim->record_game(game);
    ::_exit(0);  // dies holding it: nothing is given back
  }
  int status = 0;
  ASSERT_EQ(::waitpid(launcher, &status, 0), launcher);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_FALSE(claim_game_folder(game_dir / "."));
  EXPECT_TRUE(game_running_in(game_dir));
  EXPECT_TRUE(game_running_in(t.root));
  EXPECT_FALSE(game_running_in(t.root / "other"));

  ::kill(game, SIGKILL);
  ::waitpid(game, nullptr, 0);
  EXPECT_FALSE(game_running_in(game_dir));
  {
    auto claim = claim_game_folder(game_dir);
    ASSERT_TRUE(claim);
    EXPECT_TRUE(game_running_in(game_dir));
    EXPECT_FALSE(claim_game_folder(game_dir));
  }
  EXPECT_FALSE(game_running_in(game_dir));
  EXPECT_TRUE(claim_game_folder(game_dir));
}

// A claim covers the folders inside its folder and the folders holding it
// (an instance being deleted, a game folder inside an instance), whether
// this process or another holds it; an unrelated folder stays free.
TEST(GameFolders, AClaimCoversTheFoldersItHoldsAndTheOneHoldingIt) {
  testing::TempFolders t;
  const fs::path instance = t.root / "instances" / "a";
  const auto related_refused = [&](const std::string& who) {
    EXPECT_FALSE(claim_game_folder(instance)) << who;
    EXPECT_FALSE(claim_game_folder(instance / "minecraft")) << who;
    EXPECT_FALSE(claim_game_folder(t.root / "instances")) << who;
    EXPECT_TRUE(claim_game_folder(t.root / "instances" / "b")) << who;
    EXPECT_TRUE(claim_game_folder(t.root / "instances" / "a-b")) << who;
  };
  {
    auto held = claim_game_folder(instance / "minecraft");
    ASSERT_TRUE(held);
    related_refused("this process, the game folder inside");
  }
  {
    auto held = claim_game_folder(instance);
    ASSERT_TRUE(held);
    related_refused("this process, the instance");
  }
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    auto claim = claim_game_folder(instance);
    const char said = claim ? 'y' : 'n';
    (void)!::write(ready[1], &said, 1);
    char end;
    (void)!::read(release[0], &end, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char said = 0;
  ASSERT_EQ(::read(ready[0], &said, 1), 1);
  EXPECT_EQ(said, 'y');
  related_refused("another process");
  ::close(release[1]);
  ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
  ::close(ready[0]);
  EXPECT_TRUE(claim_game_folder(instance / "minecraft"));
}

}  // namespace
}  // namespace tarnavel::app
