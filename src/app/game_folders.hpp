// One game per game folder: the folders whose game this process is
// preparing or running. A launch claims its folder for as long as its game
// is prepared and runs; a second launch of the folder and the deletion of a
// folder holding it are refused while the claim is held.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace tarnavel::app {

inline constexpr const char* kGameAlreadyRunning = "the game of this folder is already being prepared or running";

// Held by one launch; the folder is free again once it is destroyed.
class GameFolderClaim {
 public:
  GameFolderClaim() = default;
  GameFolderClaim(GameFolderClaim&& other) noexcept : key_(std::exchange(other.key_, {})) {}
  GameFolderClaim& operator=(GameFolderClaim&& other) noexcept;
  GameFolderClaim(const GameFolderClaim&) = delete;
  GameFolderClaim& operator=(const GameFolderClaim&) = delete;
  ~GameFolderClaim() { release(); }
  void release();

 private:
  friend std::optional<GameFolderClaim> claim_game_folder(const std::filesystem::path& game_dir);
  explicit GameFolderClaim(std::string key) : key_(std::move(key)) {}
  std::string key_;
};

// Claims `game_dir` (one folder however it is spelled, as platform::fs's
// lock_key decides); none when it is already claimed.
std::optional<GameFolderClaim> claim_game_folder(const std::filesystem::path& game_dir);

// Whether a claimed game folder is `folder` or lies below it.
bool game_running_in(const std::filesystem::path& folder);

}  // namespace tarnavel::app
