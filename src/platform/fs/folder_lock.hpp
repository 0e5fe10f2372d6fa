// One writer per folder within this process: the tasks that fill or prune
// a folder take its lock first, and the tasks asking for one folder are let
// in one after the other, in the order they asked. Two spellings of one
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
using FolderLock = runtime::KeyedMutex::Guard;

// The one form of `folder` under which the lock is kept: made absolute,
// its links resolved as far as the folder exists, "." and ".." taken out.
std::filesystem::path lock_key(const std::filesystem::path& folder);

// Waits until no other task holds the folder, then holds it. A cancelled
// wait takes no lock and leaves the queue.
runtime::Task<FolderLock> lock_folder(std::filesystem::path folder);

// A folder a command is given to work in must be named by an absolute path:
// an empty or relative one would mean wherever the process happens to run.
// `noun` names the folder in the refusal ("no game folder given", "game
// folder \"x\" is not an absolute path").
Result<void> require_absolute_folder(const std::filesystem::path& folder, std::string_view noun);

}  // namespace platform::fs
