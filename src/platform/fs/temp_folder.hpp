// A folder assembled under a temporary name of the scheme (temp_name.hpp)
// and put in place by one rename: its maker holds the lock on the folder's
// own handle until then, so no sweep takes it while it is filled, and what
// a killed maker left is swept as a leftover later.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error/error.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/fs/temp_name.hpp"

namespace platform::fs {

class TempFolder {
 public:
  // A new, empty folder in `parent` (which must exist) under a temporary
  // name for `name`.
  static Result<TempFolder> make(const std::filesystem::path& parent, std::string_view name);

  TempFolder() = default;
  TempFolder(TempFolder&& other) noexcept = default;
  TempFolder& operator=(TempFolder&& other) noexcept;
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // Removes the folder unless it was committed.
  ~TempFolder();

  explicit operator bool() const { return static_cast<bool>(self_); }
  // Where the folder is while it is filled.
  const std::filesystem::path& path() const { return path_; }

  // Renames the folder onto `name` in its parent; whatever entry had that
  // name (a folder with everything in it, a file, a link) is removed first,
  // through handles.
  Result<void> commit(const std::string& name);
  // Removes the folder and everything in it now, through handles.
  void remove();

 private:
  DirHandle parent_;
  DirHandle self_;  // flock()ed while held
  TempName name_;
  std::filesystem::path path_;
};

}  // namespace platform::fs
