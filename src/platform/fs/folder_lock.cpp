#include "platform/fs/folder_lock.hpp"

#include <string>
#include <system_error>
#include <utility>

namespace platform::fs {

namespace stdfs = std::filesystem;

namespace {

// The folders held or waited for by the tasks of this process.
const runtime::KeyedMutex& folder_locks() {
  static const runtime::KeyedMutex locks;
  return locks;
}

}  // namespace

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
  auto locking = folder_locks().lock(lock_key(folder).native());
  FolderLock held = co_await std::move(locking);
  co_return held;
}

Result<void> require_absolute_folder(const stdfs::path& folder, std::string_view noun) {
  if (folder.empty()) return platform::fail("no " + std::string(noun) + " given");
  if (!folder.is_absolute())
    return platform::fail(std::string(noun) + " \"" + folder.string() + "\" is not an absolute path");
  return {};
}

}  // namespace platform::fs
