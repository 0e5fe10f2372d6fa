#include "app/game_folders.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "other_claimant.hpp"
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

// A deletion's or an install's claim covers the folders inside its folder
// and the folders holding it (an instance being deleted, a game folder
// inside an instance being installed); a game's covers its own folder only,
// so two games in nested folders run at once, while a deletion or an
// install of either is refused. Whether this process or another holds the
// claim, a refusal names what holds the folder; an unrelated folder stays
// free.
TEST(GameFolders, AClaimCoversTheFoldersAboveAndBelowUnlessBothAreGames) {
  testing::TempFolders t;
  const fs::path instance = t.root / "instances" / "a";
  const ClaimKind kinds[] = {ClaimKind::game, ClaimKind::deletion, ClaimKind::install};
  const auto asked_around = [&](const fs::path& held, ClaimKind holder) {
    for (ClaimKind asked : kinds) {
      SCOPED_TRACE("asked for " + std::string(claim_failure_kind(asked)));
      for (const fs::path& other : {instance, instance / "minecraft", t.root / "instances"}) {
        const bool free = other != held && holder == ClaimKind::game && asked == ClaimKind::game;
        const auto against = claim_against(other, asked);
        auto got = claim_game_folder(other, asked);
        EXPECT_EQ(got.has_value(), free) << other;
        if (!got) EXPECT_EQ(got.error(), holder) << other;
        EXPECT_EQ(against, free ? std::nullopt : std::optional(holder)) << other;
      }
      EXPECT_TRUE(claim_game_folder(t.root / "instances" / "b", asked));
      EXPECT_TRUE(claim_game_folder(t.root / "instances" / "a-b", asked));
    }
  };
  for (ClaimKind holder : kinds) {
    SCOPED_TRACE("held: " + std::string(claim_failure_kind(holder)));
    for (const fs::path& held : {instance / "minecraft", instance}) {
      SCOPED_TRACE("this process, " + held.string());
      auto claim = claim_game_folder(held, holder);
      ASSERT_TRUE(claim);
      asked_around(held, holder);
    }
    {
      SCOPED_TRACE("another process");
      testing::OtherClaimant other(instance, holder);
      ASSERT_TRUE(other.claimed);
      asked_around(instance, holder);
    }
    EXPECT_TRUE(claim_game_folder(instance / "minecraft", holder));
  }

  // Two games in nested folders, each of its own process.
  testing::OtherClaimant outer(t.root / "games" / "main", ClaimKind::game);
  ASSERT_TRUE(outer.claimed);
  auto modded = claim_game_folder(t.root / "games" / "main" / "modded", ClaimKind::game);
  EXPECT_TRUE(modded);
  auto deletion = claim_game_folder(t.root / "games", ClaimKind::deletion);
  ASSERT_FALSE(deletion);
  EXPECT_EQ(deletion.error(), ClaimKind::game);
}

}  // namespace
}  // namespace tarnavel::app
