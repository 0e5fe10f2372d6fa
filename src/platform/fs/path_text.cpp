/*
 * Makes text from a path's native bytes; repaired text no longer names the file.
 */
#include "platform/fs/path_text.hpp"

#include "platform/text/utf8.hpp"

namespace platform::fs {

std::string path_text(const std::filesystem::path& path) { return platform::text::to_valid_utf8(path.native()); }

}  // namespace platform::fs
