// One game per game folder, across every process of the user: a launch
// claims its folder for as long as its game is prepared and runs; a second
// launch of the folder and a sync or an install into it are refused while
// the claim is held, by this process or another. An install and a deletion
// claim their folder the same way for as long as they write there, and
// their claims cover the folders inside it and the folders holding it too:
// no game starts in a folder being deleted or installed into, and no
// deletion or install takes a folder holding a running game. Two games in
// nested folders are no concern of each other.
//
// The claim is a file in the data folder's record area of game folders
// (`<data>/game-folders/<SHA-256 of the folder>.claim`), locked (flock) by
// the process that holds it. It records what holds the folder (a game, a
// deletion, an install), so that a refusal in any process names it. Once
// the game runs the file also records the game's process (its pid and its
// start time, as /proc gives them), so the claim outlives a launcher that
// dies while its game runs: a later claim takes the folder over only once
// that process has ended.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error/error.hpp"

namespace tarnavel::app {

inline constexpr const char* kGameAlreadyRunning = "the game of this folder is already being prepared or running";
inline constexpr const char* kFolderBeingDeleted = "this folder is still being deleted";
inline constexpr const char* kFolderBeingInstalled = "an install into this folder is under way";

// What holds a claimed folder.
enum class ClaimKind { game, deletion, install };

// Why a folder held by `kind` is refused ("the game of this folder is
// already being prepared or running", ...), and the failure kind the page
// words it by ("game-running", "being-deleted", "being-installed").
std::string_view claim_reason(ClaimKind kind);
std::string_view claim_failure_kind(ClaimKind kind);

// "<context>: <the reason>", with its failure kind attached.
platform::Error claim_refused(std::string_view context, ClaimKind kind);

// Held by one launch; the folder is free again once it is destroyed (or, if
// the holder dies first, once the game it recorded has ended).
class GameFolderClaim {
 public:
  GameFolderClaim() = default;
  GameFolderClaim(GameFolderClaim&& other) noexcept
      : key_(std::exchange(other.key_, {})), kind_(other.kind_), fd_(std::exchange(other.fd_, -1)) {}
  GameFolderClaim& operator=(GameFolderClaim&& other) noexcept;
  GameFolderClaim(const GameFolderClaim&) = delete;
  GameFolderClaim& operator=(const GameFolderClaim&) = delete;
  ~GameFolderClaim() { release(); }
  void release();

  // Records the folder's game, so that the claim holds for the game's life
  // even if this process ends first. Quietly does nothing when the claim
  // holds within this process only.
  void record_game(int pid);

 private:
  friend std::expected<GameFolderClaim, ClaimKind> claim_game_folder(const std::filesystem::path& game_dir,
                                                                     ClaimKind kind);
  GameFolderClaim(std::string key, ClaimKind kind, int fd) : key_(std::move(key)), kind_(kind), fd_(fd) {}
  std::string key_;
  ClaimKind kind_ = ClaimKind::game;
  int fd_ = -1;  // the locked claim file; -1 where it could not be made
};

// Claims `game_dir` (one folder however it is spelled, as platform::fs's
// lock_key decides) for `kind`; refused, naming what holds it, when it is
// already claimed by this or another process, or its recorded game still
// runs, or when a folder holding it or one inside it is claimed and either
// claim is not a game's. Launches, installs and deletions claim the folders
// they write into. Where no claim file can be made (no data folder), the
// claim holds within this process.
std::expected<GameFolderClaim, ClaimKind> claim_game_folder(const std::filesystem::path& game_dir,
                                                            ClaimKind kind = ClaimKind::game);

// What holds a claim, of this process or another, of `folder` or of a
// folder below it; none when nothing does.
std::optional<ClaimKind> claim_at_or_below(const std::filesystem::path& folder);

// Whether a claimed game folder, of this process or another, is `folder` or
// lies below it.
bool game_running_in(const std::filesystem::path& folder);

// What holds a claim that a claim of `folder` for `kind` would meet (see
// claim_game_folder), of this process or another; none when it would be
// free. A sync asks this as a game would, holding no claim of its own.
std::optional<ClaimKind> claim_against(const std::filesystem::path& folder, ClaimKind kind);

// Whether the process `pid` runs and started at `start` (clock ticks since
// boot, /proc/<pid>/stat's 22nd field); a process that has ended but not
// been waited for counts as ended.
bool process_alive(int pid, unsigned long long start);

// The start time of the running process `pid`, as process_alive reads it;
// none when there is no such process.
std::optional<unsigned long long> process_start_time(int pid);

}  // namespace tarnavel::app
