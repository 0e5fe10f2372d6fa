// One game per game folder, across every process of the user: a launch
// claims its folder for as long as its game is prepared and runs; a second
// launch of the folder, a sync or an install into it and the deletion of a
// folder holding it are refused while the claim is held, by this process or
// another. An install and a deletion claim their folder the same way for as
// long as they write there.
//
// The claim is a file in the data folder's record area of game folders
// (`<data>/game-folders/<SHA-256 of the folder>.claim`), locked (flock) by
// the process that holds it. Once the game runs the file also records the
// game's process (its pid and its start time, as /proc gives them), so the
// claim outlives a launcher that dies while its game runs: a later claim
// takes the folder over only once that process has ended.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace tarnavel::app {

inline constexpr const char* kGameAlreadyRunning = "the game of this folder is already being prepared or running";

// Held by one launch; the folder is free again once it is destroyed (or, if
// the holder dies first, once the game it recorded has ended).
class GameFolderClaim {
 public:
  GameFolderClaim() = default;
  GameFolderClaim(GameFolderClaim&& other) noexcept
      : key_(std::exchange(other.key_, {})), fd_(std::exchange(other.fd_, -1)) {}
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
  friend std::optional<GameFolderClaim> claim_game_folder(const std::filesystem::path& game_dir);
  GameFolderClaim(std::string key, int fd) : key_(std::move(key)), fd_(fd) {}
  std::string key_;
  int fd_ = -1;  // the locked claim file; -1 where it could not be made
};

// Claims `game_dir` (one folder however it is spelled, as platform::fs's
// lock_key decides); none when it, a folder holding it or one inside it is
// already claimed by this or another process, or its recorded game still
// runs. Launches, installs and deletions claim the folders they write into. Where no claim file can be made
// (no data folder), the claim holds within this process.
std::optional<GameFolderClaim> claim_game_folder(const std::filesystem::path& game_dir);

// Whether a claimed game folder, of this process or another, is `folder` or
// lies below it.
bool game_running_in(const std::filesystem::path& folder);

// Whether `folder`, a folder holding it (an instance being deleted) or one
// inside it is claimed, by this process or another.
bool folder_claimed(const std::filesystem::path& folder);

// Whether the process `pid` runs and started at `start` (clock ticks since
// boot, /proc/<pid>/stat's 22nd field); a process that has ended but not
// been waited for counts as ended.
bool process_alive(int pid, unsigned long long start);

// The start time of the running process `pid`, as process_alive reads it;
// none when there is no such process.
std::optional<unsigned long long> process_start_time(int pid);

}  // namespace tarnavel::app
