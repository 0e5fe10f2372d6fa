// Names for files and folders that exist only while one task fills them,
// before they are renamed into place. There is one scheme for the whole
// program: "<name>.tarnavel-<16 hex digits>.tmp". The marker is written by
// this program alone, so a player's file never has such a name by chance;
// and the name is not what makes an entry ours: its writer holds an
// advisory lock (flock) on it from the moment it is made until it is
// renamed into place or removed. The sweep removes only entries of the
// scheme whose lock it can take without waiting, so an entry some running
// copy of the program still fills is never touched, whatever pid namespace
// or sandbox that copy runs in. Names of any other form (an older
// "<name>.<digits>-<digits>.tmp" among them) are never removed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error/error.hpp"

namespace platform::fs {

class DirHandle;

// The longest file name most Linux file systems allow.
inline constexpr std::size_t kNameMax = 255;
// What the scheme adds to a name: ".tarnavel-", 16 hex digits, ".tmp".
inline constexpr std::size_t kTempTagSize = 10 + 16 + 4;

// A temporary name this process holds. While it is held, the sweeps of
// this process leave an entry of that name alone without looking at it.
class TempName {
 public:
  // The next name for a temporary of `name`: a fresh random tag each time.
  // A name too long for the tag is cut (at a character boundary) so the
  // whole stays within `name_max` bytes.
  static TempName next(std::string_view name, std::size_t name_max = kNameMax);

  TempName() = default;
  TempName(TempName&& other) noexcept;
  TempName& operator=(TempName&& other) noexcept;
  TempName(const TempName&) = delete;
  TempName& operator=(const TempName&) = delete;
  ~TempName();

  const std::string& str() const { return name_; }
  explicit operator bool() const { return !name_.empty(); }
  // Gives the name up.
  void release();

 private:
  std::string name_;
};

// How many fresh names a new temporary tries: a name already there
// (another process's entry) or one a sweep took the moment it was made
// moves on to the next.
inline constexpr int kTempNameTries = 64;

// The error of a temporary for `shown` that could not be made: the
// system's reason, or, when every fresh name was taken (`err` EEXIST),
// that no free name was found, never "File exists" of a name the caller
// never chose.
platform::Error temporary_error(const std::filesystem::path& shown, int err);

// Whether `name` has the scheme's form.
bool is_temporary_name(std::string_view name);

// The writer's side, right after making the entry `name` in the folder
// `dir_fd` and opening it as `fd`: takes the entry's lock and checks that
// the name still leads to it. False when a sweep took the entry in the
// moment between (the caller closes `fd` and makes another under a new
// name). On a file system without locks the entry goes unlocked; no sweep
// can lock it there either, so none removes it.
bool hold_temporary(int dir_fd, const std::string& name, int fd);

// Whether the entry `name` of `folder` is a temporary of the scheme that a
// writer still holds (or one that cannot be looked at).
bool temporary_in_use(const DirHandle& folder, const std::string& name);

// Removes the entries of `folder` (files or whole folders) of the scheme
// whose lock can be taken without waiting: leftovers of writers that are
// gone. A folder is emptied through its own handle, never by a path walk,
// and nothing below it is followed through a link. Errors are ignored:
// whatever cannot be removed stays for a later sweep.
void remove_stale_temporaries(const DirHandle& folder);
void remove_stale_temporaries(const std::filesystem::path& folder);
// The same in `root` and every folder below it (never through a link).
void remove_stale_temporaries_below(const std::filesystem::path& root);
void remove_stale_temporaries_below(const DirHandle& root);

}  // namespace platform::fs
