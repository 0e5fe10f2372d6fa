// Names for files and folders that exist only while one task fills them,
// before they are renamed into place. There is one scheme for the whole
// program: "<name>.<process id>-<counter>.tmp". Each task gets a name of its
// own, so two tasks (or two processes) working on one target never meet in
// the same temporary file; what a process that was killed left behind is
// recognised by its process id and swept away later.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::fs {

class DirHandle;

// The longest file name most Linux file systems allow.
inline constexpr std::size_t kNameMax = 255;

// A temporary name this process holds. While it is held, the sweep of this
// process leaves an entry of that name alone; what carries this process's
// id but is not held (an earlier process's with the same id, in a sandbox
// that hands out the same small ids every run) is swept like any other
// leftover.
class TempName {
 public:
  // The next name for a temporary of `name`. A name too long for the
  // tag is cut (at a character boundary) so the whole stays within
  // `name_max` bytes.
  static TempName next(std::string_view name, std::size_t name_max = kNameMax);

  TempName() = default;
  TempName(TempName&& other) noexcept;
  TempName& operator=(TempName&& other) noexcept;
  TempName(const TempName&) = delete;
  TempName& operator=(const TempName&) = delete;
  ~TempName();

  const std::string& str() const { return name_; }
  explicit operator bool() const { return !name_.empty(); }
  // Gives the name up: the sweep may take an entry of that name from now on.
  void release();

 private:
  std::string name_;
};

// Whether `name` is a temporary of the scheme and whether its maker may still
// be filling it.
enum class TempState { not_temporary, live, stale };
TempState temp_state(std::string_view name);

// Removes the entries of `folder` (files or whole folders) named by the
// scheme whose maker no longer fills them: the process is gone, or it is
// this process and the name is not held. Errors are ignored: whatever
// cannot be removed stays for a later sweep. Links are removed as links.
void remove_stale_temporaries(const std::filesystem::path& folder);
void remove_stale_temporaries(const DirHandle& folder);

}  // namespace platform::fs
