// Names for files and folders that exist only while one task fills them,
// before they are renamed into place. Each task gets a name of its own, so
// two tasks (or two processes) working on one target never meet in the same
// temporary file; what a process that was killed left behind is recognised
// by its process id and swept away later.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform::fs {

// "<name>.<process id>-<counter>.tmp": unique among the tasks of this
// process and among the processes running at once.
std::string unique_temp_name(std::string_view name);

// Removes the entries of `folder` (files or whole folders) named by
// unique_temp_name for a process that no longer runs. Errors are ignored:
// whatever cannot be removed stays for a later sweep.
void remove_stale_temporaries(const std::filesystem::path& folder);

}  // namespace platform::fs
