// Open folders that are walked one component at a time through their
// descriptors, never following a symbolic link below the folder first
// opened. What lies below such a folder is decided by the file system at
// the moment of each call, so a link planted while a walk runs cannot lead
// it anywhere else: it is met as a link, refused as a folder, and removed or
// replaced as a link.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/fs/temp_name.hpp"

namespace platform::fs {

// What an entry is, as the entry itself: a link is a link, and a folder
// where another mount is joined (another file system, or a bind mount of a
// folder from anywhere) is a mount, never a folder of this tree.
enum class EntryKind { missing, folder, file, link, mount, other };

// Whether an entry joins another place into the tree: a symbolic link or a
// mount point. Such an entry is never walked into, written through or
// pruned; a folder we want there is refused with describe_joined's wording.
inline bool is_joined(EntryKind kind) { return kind == EntryKind::link || kind == EntryKind::mount; }

struct DirEntry {
  std::string name;
  EntryKind kind = EntryKind::other;
};

// Attached to the error of a walk that met something other than a folder
// where it wanted one: `where` is the walked path up to and including it,
// relative to the handle the walk started from.
// `link` is set for a link or a mount point (another place joined there),
// `mount` for a mount point alone.
struct NotAFolder {
  std::filesystem::path where;
  bool link = false;
  bool mount = false;
};

// The detail of every system call failure made here: the errno value and
// the path it was made on, when it names one.
struct SystemError {
  int code = 0;
  std::filesystem::path path = {};
};

// "<what> <path>: <the system's reason>", with the errno value attached as
// SystemError: the one wording of a failed system call on a file.
platform::Error os_error(const std::string& what, const std::filesystem::path& path, int err);

// `folder` / `name` as text, as std::filesystem::path's "/" joins them.
std::string join_text(const std::string& folder, const std::string& name);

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
  // Takes over an open folder descriptor (-1 gives an empty handle).
  static DirHandle adopt(int fd, const std::filesystem::path& path);
  // The same with the path as text (its native form).
  static DirHandle adopt_text(int fd, std::string path);

  explicit operator bool() const { return fd_ >= 0; }
  // The path the folder was reached by, for messages. It is kept as text
  // and made a path only when asked: a walk deep down a chain of folders
  // then costs a string per folder, not a path split into every one of its
  // components.
  std::filesystem::path path() const { return std::filesystem::path(path_); }
  const std::string& path_text() const { return path_; }
  int fd() const { return fd_; }

  // What `name` is in this folder, as the entry itself (a link is a link,
  // a mount point a mount). Asks nothing of the file system mounted there:
  // a network mount that no longer answers is judged without waiting.
  Result<EntryKind> kind_of(const std::string& name) const;

  // The folder `name` (one component) inside this one, never through a
  // link and never into another mount: a link, a mount point or a file
  // there fails with NotAFolder, before anything is asked of what it joins.
  Result<DirHandle> open_folder(const std::string& name) const;
  // The same, made first when nothing is there (`made` tells whether it
  // was made by this call).
  Result<DirHandle> make_folder(const std::string& name, bool* made = nullptr) const;
  // Walks `relative` component by component as above ("" and "." are
  // skipped, ".." and an absolute path are refused), making missing folders
  // when `make` is set.
  Result<DirHandle> open_below(const std::filesystem::path& relative, bool make = false) const;

  // Every entry but "." and "..", each with its kind as the entry itself
  // (a mount point as a mount).
  Result<std::vector<DirEntry>> entries() const;

  // Opens the regular file `name` for reading; a link there is refused.
  // The descriptor is the caller's to close.
  Result<int> open_file(const std::string& name) const;

  // Removes the file or link `name` (a link goes as a link); false when the
  // system refused.
  bool remove_file(const std::string& name) const;
  // Removes the folder `name` when it is empty; false otherwise.
  bool remove_empty_folder(const std::string& name) const;
  // Removes `name` and, for a folder, everything below it, never through a
  // link; false when something stayed.
  bool remove_tree(const std::string& name) const;

  // What the link `name` points at, as the link says it.
  Result<std::string> link_target(const std::string& name) const;

  // A new file in this folder under a temporary name of its own (taken
  // exclusively; a name already there moves on to the next); once committed
  // it takes the name `name`, replacing whatever entry was there. A link is
  // replaced, never written through, and a file with other hard links keeps
  // its content for them. `mode` is the new file's permission bits; without
  // it a replaced regular file's bits are kept, and a new file gets the
  // default mode (the process's umask applies).
  Result<NewFile> replace_file(const std::string& name, std::optional<unsigned> mode = std::nullopt) const;

 private:
  DirHandle(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  friend class NewFile;
  int fd_ = -1;
  std::string path_;  // native form
};

// The one way a file is put in place: a new file under a temporary name in
// the target's own folder, filled, then renamed over the target. Removed
// again unless committed, so a failure at any step leaves the old file as
// it was. Every error names the target file (never the temporary name) and
// the system's reason.
class NewFile {
 public:
  // The same for a path: its folder is opened by that path (the caller's
  // own choice of folder), the file itself is never followed.
  static Result<NewFile> replace(const std::filesystem::path& target, std::optional<unsigned> mode = std::nullopt);
  // The same as folder->replace_file(name, mode) for a folder kept open by
  // its owners: the new file holds on to the folder instead of a duplicate
  // of its descriptor (for the many files of a batch, two system calls less
  // each).
  static Result<NewFile> replace_in(std::shared_ptr<const DirHandle> folder, const std::string& name,
                                    std::optional<unsigned> mode = std::nullopt);

  NewFile() = default;
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  ~NewFile();

  explicit operator bool() const { return dir_fd_ >= 0; }
  Result<void> write(std::string_view bytes);
  // Appends everything that remains to be read from `source`.
  Result<void> copy_from(int source);
  // Flushes the content to the disk.
  Result<void> sync();
  // Closes the file; commit() then only renames.
  Result<void> close();
  // Closes the file (when still open) and renames it onto its name.
  Result<void> commit();
  // Removes the temporary file now.
  void discard();

  int fd() const { return fd_; }
  // The file as the caller named it, for messages.
  const std::filesystem::path& target() const { return shown_; }
  // Where the content is while the file is filled.
  std::filesystem::path temp_path() const;

 private:
  friend class DirHandle;
  static NewFile make(int dir_fd, int fd, TempName temp, std::string name, std::filesystem::path shown,
                      std::optional<unsigned> kept_mode);
  NewFile(int dir_fd, int fd, TempName temp, std::string name, std::filesystem::path shown)
      : dir_fd_(dir_fd), fd_(fd), temp_(std::move(temp)), name_(std::move(name)), shown_(std::move(shown)) {}
  int dir_fd_ = -1;                          // our own duplicate of the folder's descriptor, or the kept folder's
  std::shared_ptr<const DirHandle> folder_;  // the kept folder whose descriptor dir_fd_ is
  int fd_ = -1;
  int lock_fd_ = -1;  // holds the temporary's lock once fd_ is closed
  TempName temp_;
  std::string name_;
  std::filesystem::path shown_;
  // The bits the file keeps, given just before the rename when they differ
  // from the ones it is filled with.
  std::optional<unsigned> kept_mode_;
  bool committed_ = false;
};

// Removes whatever entry is at `path` (a file, a link as a link, or a folder
// with everything below it, each folder opened from its parent's handle,
// never through a link); nothing there is no failure. The folder holding
// the entry is opened by its path (the caller's own choice of folder). The
// error names the entry and the system's reason.
Result<void> remove_entry_tree(const std::filesystem::path& path);

// A folder of the program's own, one it makes, removes from or repairs (a
// place of its data folder): `base` is opened by its path (the user's own
// choice of folder; made first when `make` is set), then `relative` is
// walked one component at a time from it, never through a link and never
// into another mount, each folder made first where missing when `make` is
// set (`made` tells whether the last one was made). A link or a mount point
// where such a folder belongs is refused with NotAFolder, naming it and
// where it leads: "<path> is a link to <target>, not a folder; nothing is
// written or removed through it". It is never followed and never emptied.
Result<DirHandle> open_own_folder(const std::filesystem::path& base, const std::filesystem::path& relative,
                                  bool make = false, bool* made = nullptr);

// "<where> is a link to <target>", the target as the link says it, or
// "<where> is a mount point"; `where` is relative to `root`. For refusals
// to write through a joined folder.
std::string describe_joined(const DirHandle& root, const std::filesystem::path& where);

}  // namespace platform::fs
