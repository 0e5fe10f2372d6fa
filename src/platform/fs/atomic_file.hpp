// Whole-file writes that never leave a half-written file behind: the content
// goes to a temporary file in the same folder, is flushed to disk and renamed
// over the target. Writes through this helper are serialised process-wide.
#pragma once

#include "platform/error/error.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace platform::fs {

class DirHandle;

// Creates the parent folders, then replaces `path` with `content`. An
// existing file that cannot be opened for writing (read-only, say) fails the
// write as an in-place write would, and keeps its content. A replaced file
// keeps its permission bits.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view content);

// Replaces `to` with a copy of the regular file `from`, by the one way a
// file is put in place (an exclusive temporary beside `to`, renamed over
// it): a link at `to` is replaced, not written through, and other hard
// links of the old file keep their content. `to`'s folder must exist. No
// flush to disk: copies are of files that are checked when used.
Result<void> copy_file_atomic(const std::filesystem::path& from, const std::filesystem::path& to);
// The same for the entry `name` of an open folder.
Result<void> copy_file_atomic(const std::filesystem::path& from, const DirHandle& folder, const std::string& name);

// The whole file as bytes; the error names the file and the system's reason.
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace platform::fs
