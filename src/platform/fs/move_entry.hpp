// Moving a file or link from one open folder to another without losing it.
#pragma once

#include <string>

#include "platform/error/error.hpp"
#include "platform/fs/dir_handle.hpp"

namespace platform::fs {

// Moves the file or link `name` of `from` to the new name `to_name` in
// `to`. No link is followed (a link moves as a link) and nothing already at
// `to_name` is replaced. Within one file system it is one rename. Across
// file systems the file is copied under a temporary name of the one scheme
// beside its new place (a copy killed part way is a leftover the next sweep
// of that folder removes), given the original's access and modification
// times, flushed and put in place, and only then is the original removed:
// a failure at any step leaves the original where it was. A folder or any
// other kind of entry is refused. Errors name both places and the reason.
Result<void> move_entry(const DirHandle& from, const std::string& name, const DirHandle& to,
                        const std::string& to_name);

// Renames the entry `name` of `from` (a folder, a file or a link, never
// followed) to `to_name` in `to` by one rename: within one file system only,
// and nothing already at `to_name` is replaced. False (errno set) when it
// did not move; a folder is never copied.
bool rename_entry(const DirHandle& from, const std::string& name, const DirHandle& to, const std::string& to_name);

}  // namespace platform::fs
