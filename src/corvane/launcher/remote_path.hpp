// Checks for paths that come from downloaded documents (version ids, library
// paths) before they are joined below the game directory, so that nothing is
// read or written outside it.
#pragma once

#include <string_view>

namespace corvane::launcher {

// A "/"-separated relative path: not empty, not absolute, no empty, "." or
// ".." segment, no backslash, no NUL byte and no drive-letter colon.
bool is_safe_relative_path(std::string_view path);

// One such segment on its own (a version id): a safe path without "/".
bool is_safe_path_segment(std::string_view segment);

}  // namespace corvane::launcher
