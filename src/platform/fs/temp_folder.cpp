/*
 * Makes a folder under a temporary name, keeps it locked while it is filled, and then either
 * renames it into place or deletes it. An open self_ marks the folder as still ours to delete:
 * commit() clears it only after the rename has worked, and remove() does nothing without it. A
 * commit that fails therefore leaves the folder to the destructor.
 */
#include "platform/fs/temp_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform::fs {

namespace stdfs = std::filesystem;

Result<TempFolder> TempFolder::make(const stdfs::path& parent, std::string_view name) {
  TempFolder out;
  out.parent_ = TRY(DirHandle::open(parent));
  // Starting at EEXIST lets the first round run. Any other mkdirat error ends the loop, since a
  // new name would not help.
  int err = EEXIST;
  for (int attempt = 0; attempt < kTempNameTries && err == EEXIST; ++attempt) {
    TempName temp = TempName::next(name);
    if (::mkdirat(out.parent_.fd(), temp.str().c_str(), 0777) != 0) {
      err = errno;
      continue;
    }
    const int fd = ::openat(out.parent_.fd(), temp.str().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      err = errno;
      ::unlinkat(out.parent_.fd(), temp.str().c_str(), AT_REMOVEDIR);
      break;
    }
    // A sweep that took the folder in the moment between removes it.
    if (!hold_temporary(out.parent_.fd(), temp.str(), fd)) {
      ::close(fd);
      // err is still EEXIST here, so the next round tries a new name.
      continue;
    }
    out.path_ = parent / temp.str();
    out.self_ = DirHandle::adopt(fd, out.path_);
    out.name_ = std::move(temp);
    return out;
  }
  return platform::fail(temporary_error(parent / std::string(name), err));
}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
  if (this != &other) {
    // The folder held so far goes first, while parent_ and name_ still lead to it.
    remove();
    parent_ = std::move(other.parent_);
    self_ = std::move(other.self_);
    name_ = std::move(other.name_);
    path_ = std::move(other.path_);
  }
  return *this;
}

TempFolder::~TempFolder() { remove(); }

Result<void> TempFolder::commit(const std::string& name) {
  if (!self_) return platform::fail("cannot create " + (parent_.path() / name).string() + ": the folder is gone");
  auto kind = TRY(parent_.kind_of(name));
  if (kind != EntryKind::missing && !parent_.remove_tree(name))
    return platform::fail(os_error("cannot replace", parent_.path() / name, errno ? errno : EEXIST));
  if (::renameat(parent_.fd(), name_.str().c_str(), parent_.fd(), name.c_str()) != 0)
    return platform::fail(os_error("cannot replace", parent_.path() / name, errno));
  // The lock goes with the handle, after the rename.
  self_ = DirHandle();
  name_.release();
  return {};
}

void TempFolder::remove() {
  if (!self_) return;
  // Emptied and removed while still locked.
  if (auto entries = self_.entries())
    for (const DirEntry& e : *entries) self_.remove_tree(e.name);
  parent_.remove_empty_folder(name_.str());
  self_ = DirHandle();
  name_.release();
}

}  // namespace platform::fs
