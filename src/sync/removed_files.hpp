// Where a sync keeps the files it takes out of a game folder: nothing a
// player put into a managed folder is deleted by a sync, it is moved here.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/error/error.hpp"
#include "platform/fs/dir_handle.hpp"

namespace tarnavel::sync {

// How many syncs' removed files are kept per game folder; older ones go.
inline constexpr std::size_t kRemovedSyncsKept = 5;

// <root>/<game folder's name>-<digest of its path>/<number>-<UTC time of the
// sync>/<the file's place below the game folder>. The number counts the
// syncs, so their order never rests on the clock. The sync's own folder is made
// when the first file is moved; every folder on the way is opened from its
// parent without following links.
class RemovedFiles {
 public:
  using Move = std::function<platform::Result<void>(const platform::fs::DirHandle& from, const std::string& name,
                                                    const platform::fs::DirHandle& to, const std::string& to_name)>;
  RemovedFiles(std::filesystem::path root, const std::filesystem::path& game_dir, Move move);

  // Moves the entry `name` of `folder`, found at `place` below the game
  // folder, into this sync's folder; the path it now has, or why it stayed.
  platform::Result<std::filesystem::path> take(const platform::fs::DirHandle& folder, const std::string& name,
                                               const std::filesystem::path& place);
  // Sweeps the leftovers of killed moves from this game folder's syncs,
  // then, when this sync moved anything, removes the oldest syncs' folders
  // beyond the kept number (never this sync's own).
  void trim();

  // The folder kept for `game_dir` below `root`.
  static std::filesystem::path game_folder(const std::filesystem::path& root, const std::filesystem::path& game_dir);

 private:
  platform::Result<void> open_batch();
  std::filesystem::path root_;
  std::string key_;
  Move move_;
  std::mutex lock_;
  std::optional<platform::fs::DirHandle> game_;
  std::optional<platform::fs::DirHandle> batch_;
  std::string batch_name_;
  std::filesystem::path batch_path_;
};

}  // namespace tarnavel::sync
