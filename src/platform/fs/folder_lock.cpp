#include "platform/fs/folder_lock.hpp"

#include <mutex>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "platform/runtime/async_mutex.hpp"

namespace platform::fs {

namespace stdfs = std::filesystem;

namespace {

// The folders asked for, each while anybody holds or waits for it.
struct Registry {
  std::mutex lock;
  std::unordered_map<std::string, std::weak_ptr<runtime::AsyncMutex>> folders;

  static Registry& shared() {
    static Registry r;
    return r;
  }

  std::shared_ptr<runtime::AsyncMutex> folder(const std::string& key) {
    std::lock_guard hold(lock);
    auto& slot = folders[key];
    if (auto alive = slot.lock()) return alive;
    auto made = std::make_shared<runtime::AsyncMutex>();
    slot = made;
    // Folders nobody asks for any more leave the table now and then.
    if (folders.size() > 64) std::erase_if(folders, [](const auto& kv) { return kv.second.expired(); });
    return made;
  }
};

}  // namespace

struct FolderLock::Held {
  std::shared_ptr<runtime::AsyncMutex> mutex;
  runtime::AsyncMutex::Guard guard;
};

FolderLock::~FolderLock() = default;

stdfs::path lock_key(const stdfs::path& folder) {
  std::error_code ec;
  stdfs::path absolute = stdfs::absolute(folder, ec);
  if (ec) absolute = folder;
  stdfs::path resolved = stdfs::weakly_canonical(absolute, ec);
  if (ec) resolved = absolute;
  resolved = resolved.lexically_normal();
  // "/a/b/" and "/a/b" are one folder.
  if (resolved.filename().empty() && resolved.has_relative_path()) resolved = resolved.parent_path();
  return resolved;
}

runtime::Task<FolderLock> lock_folder(stdfs::path folder) {
  std::shared_ptr<runtime::AsyncMutex> mutex = Registry::shared().folder(lock_key(folder).native());
  auto wait = mutex->lock();
  runtime::AsyncMutex::Guard guard = co_await std::move(wait);
  auto held = std::make_shared<FolderLock::Held>();
  held->mutex = std::move(mutex);
  held->guard = std::move(guard);
  co_return FolderLock(std::move(held));
}

Result<void> require_absolute_folder(const stdfs::path& folder, std::string_view noun) {
  if (folder.empty()) return platform::fail("no " + std::string(noun) + " given");
  if (!folder.is_absolute())
    return platform::fail(std::string(noun) + " \"" + folder.string() + "\" is not an absolute path");
  return {};
}

}  // namespace platform::fs
