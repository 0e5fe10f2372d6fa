// Maven coordinates to repository paths.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/archive/archive_error.hpp"

namespace platform::archive {

struct MavenPath {
  std::string dir;      // group with "." as "/", artifact, version up to its "@"
  std::string file;     // artifact-version[-classifier].jar, or the "@" extension
  std::string version;  // the third part unchanged

  // dir + "/" + file: below a repository's base URL.
  std::string relative() const { return dir + "/" + file; }
  // relative() with its empty segments (from empty coordinate parts or a
  // group's doubled dots) left out, as repeated slashes collapse in a path:
  // the artifact's place below a libraries folder, never absolute.
  std::string local_relative() const;
};

// group:artifact:version[:classifier][@extension]. Empty parts are kept
// ("::" gives the folder "//" and the file "-.jar"). Fails with InvalidData
// for fewer than three parts, and for coordinates (they come from downloaded
// metadata) whose path would hold a "." or ".." segment, a backslash or a
// NUL byte, or a file name with a slash.
Result<MavenPath> maven_path(std::string_view coordinate);

// `relative` (a "/"-separated path from downloaded metadata or an archive)
// below `base`, or none when it could land anywhere else: empty, absolute, a
// drive prefix, a ".." segment, a backslash or a NUL byte, or naming `base`
// itself. Touches no file.
std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view relative);

}  // namespace platform::archive
