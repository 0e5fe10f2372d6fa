// One file's content under several names: a hard link where the two
// folders are on one file system, a reflink or else a copy elsewhere. Nothing is ever written through an
// existing entry: a name that is there is replaced as an entry.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/error/error.hpp"

namespace platform::fs {

class DirHandle;

enum class Placed { linked, copied };

// Whether `a` and `b` are the same file with the same content stamps:
// device, inode, size, modification and change time.
bool same_stamp(const struct stat& a, const struct stat& b);

// Whether this process's user, who runs the game, may read the file `st`
// describes (and run it, for an `executable` one), whoever owns it: decided
// as the system decides for that user, by the bits of the owner when the
// file is ours, else of the group when the file's group is one of ours,
// else of everyone; the superuser reads anything and runs what has any
// execute bit. A file that fails this is treated as changed.
bool may_read(const struct stat& st, bool executable = false);

// Puts the regular file `from_name` of `from`, which must still be
// `expected` (same device and inode, and for a copy the same stamps from
// before to after the copy), at `to_name` in `to`, replacing the entry
// there: a hard link when the system makes one, else, when `may_copy`, a
// copy by the one way a file is put in place, with the source's permission
// bits. Answers nothing when no link can be made there and a copy is not
// allowed (the caller copies later, off its hot path). A source that is no
// longer `expected`, or changes while it is copied, fails and leaves
// nothing at `to_name`. After a link, `linked` (when given) is the file's
// metadata as the check of the new name read it: both names' file, its
// change time moved by the link.
Result<std::optional<Placed>> place_shared(const DirHandle& from, const std::string& from_name,
                                           const struct stat& expected, const DirHandle& to, const std::string& to_name,
                                           bool may_copy, struct stat* linked = nullptr);

}  // namespace platform::fs
