// A path as text for messages and records.
#pragma once

#include <filesystem>
#include <string>

namespace platform::fs {

// The path's bytes as UTF-8, each ill-formed sequence replaced by U+FFFD, so
// a name in another encoding still makes valid text.
std::string path_text(const std::filesystem::path& path);

}  // namespace platform::fs
