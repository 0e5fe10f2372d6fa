// Open folders that are walked one component at a time through their
// descriptors, never following a symbolic link below the folder first
// opened. What lies below such a folder is decided by the file system at
// the moment of each call, so a link planted while a walk runs cannot lead
// it anywhere else: it is met as a link, refused as a folder, and removed or
// replaced as a link.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/fs/temp_name.hpp"

namespace platform::fs {

enum class EntryKind { missing, folder, file, link, other };

struct DirEntry {
  std::string name;
  EntryKind kind = EntryKind::other;
};

// Attached to the error of a walk that met something other than a folder
// where it wanted one: `where` is the walked path up to and including it,
// relative to the handle the walk started from.
struct NotAFolder {
  std::filesystem::path where;
  bool link = false;
};

// The detail of every system call failure made here: the errno value.
struct SystemError {
  int code = 0;
};

class NewFile;

class DirHandle {
 public:
  DirHandle() = default;
  DirHandle(DirHandle&& other) noexcept;
  DirHandle& operator=(DirHandle&& other) noexcept;
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  ~DirHandle();

  // Opens the folder `path` names. Links on the way to it are followed:
  // that path is the caller's own choice of folder.
  static Result<DirHandle> open(const std::filesystem::path& path);

  explicit operator bool() const { return fd_ >= 0; }
  // The path the folder was reached by, for messages.
  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_; }

  // What `name` is in this folder, as the entry itself (a link is a link).
  Result<EntryKind> kind_of(const std::string& name) const;

  // The folder `name` (one component) inside this one, never through a
  // link: a link or a file there fails with NotAFolder.
  Result<DirHandle> open_folder(const std::string& name) const;
  // The same, made first when nothing is there.
  Result<DirHandle> make_folder(const std::string& name) const;
  // Walks `relative` component by component as above ("" and "." are
  // skipped, ".." and an absolute path are refused), making missing folders
  // when `make` is set.
  Result<DirHandle> open_below(const std::filesystem::path& relative, bool make = false) const;

  // Every entry but "." and "..", each with its kind as the entry itself.
  Result<std::vector<DirEntry>> entries() const;

  // Opens the regular file `name` for reading; a link there is refused.
  // The descriptor is the caller's to close.
  Result<int> open_file(const std::string& name) const;

  // Removes the file or link `name` (a link goes as a link); false when the
  // system refused.
  bool remove_file(const std::string& name) const;
  // Removes the folder `name` when it is empty; false otherwise.
  bool remove_empty_folder(const std::string& name) const;

  // A new file in this folder under a name no other writer uses; once
  // committed it takes the name `name`, replacing whatever entry was there
  // (a link is replaced, never written through).
  Result<NewFile> replace_file(const std::string& name) const;

 private:
  DirHandle(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  friend class NewFile;
  int fd_ = -1;
  std::filesystem::path path_;
};

// A file being written; removed again unless committed.
class NewFile {
 public:
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&&) = delete;
  NewFile(const NewFile&) = delete;
  ~NewFile();

  Result<void> write(std::string_view bytes);
  // Closes the file and renames it onto its name.
  Result<void> commit();

 private:
  friend class DirHandle;
  NewFile(int dir_fd, int fd, std::string temp, std::string name, std::filesystem::path shown)
      : dir_fd_(dir_fd), fd_(fd), temp_(std::move(temp)), name_(std::move(name)), shown_(std::move(shown)) {}
  int dir_fd_ = -1;  // our own duplicate of the folder's descriptor
  int fd_ = -1;
  std::string temp_;
  std::string name_;
  std::filesystem::path shown_;
  bool committed_ = false;
};

}  // namespace platform::fs
