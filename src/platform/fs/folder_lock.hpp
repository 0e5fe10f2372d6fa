// One writer per folder: the tasks that fill or prune a folder take its
// lock first, and the tasks of this process asking for one folder are let
// in one after the other, in the order they asked. Other processes are kept
// out by an advisory lock (flock) on the opened folder (or, where the file
// system refuses that lock, on a lock file of this user's named for the
// folder), so two running copies of the program never fill one folder at
// once. Two spellings of one
// folder (through links, with "." or "..") are the same folder; different
// folders are not held up by each other.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/error/error.hpp"
#include "platform/runtime/keyed_mutex.hpp"
#include "platform/runtime/runtime.hpp"

namespace platform::fs {

// Holds one folder's lock until destroyed or release()d.
class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // Gives the lock back early; a released or empty lock does nothing.
  void release();
  explicit operator bool() const { return static_cast<bool>(guard_); }
  // The folder stays on release even when the lock made it and it is empty
  // (for a holder whose folder is part of what it leaves behind).
  void keep_folder() { made_.clear(); }

 private:
  friend runtime::Task<FolderLock> lock_folder(std::filesystem::path folder);
  runtime::KeyedMutex::Guard guard_;
  void close_fds();
  int fd_ = -1;       // the folder, flock()ed
  int file_fd_ = -1;  // the lock file flock()ed instead where the folder's lock is refused
  // The folder when the lock made it: removed again on release if it is
  // still empty, so taking a lock leaves no trace.
  std::filesystem::path made_;
};

// The one form of `folder` under which the lock is kept: made absolute,
// its links resolved as far as the folder exists, "." and ".." taken out.
std::filesystem::path lock_key(const std::filesystem::path& folder);

// Waits until no other task or process holds the folder, then holds it. A
// missing folder is made for the time it is held. A folder that cannot be
// made or opened is held within this process only (its user meets the
// failure itself). A cancelled wait takes no lock and leaves the queue.
runtime::Task<FolderLock> lock_folder(std::filesystem::path folder);

// A folder a command is given to work in must be named by an absolute path:
// an empty or relative one would mean wherever the process happens to run.
// `noun` names the folder in the refusal ("no game folder given", "game
// folder \"x\" is not an absolute path").
Result<void> require_absolute_folder(const std::filesystem::path& folder, std::string_view noun);

}  // namespace platform::fs
