/*
 * Turns library coordinates into repository-relative paths and joins untrusted relative paths
 * below a folder, by text alone. maven_path splits and assembles the parts, then checks the
 * finished path, and local_relative later squeezes the empty segments out of it. safe_join stands
 * apart: it walks its own input segment by segment and does not use the helpers here.
 */
#include "platform/archive/paths.hpp"

#include <vector>

namespace platform::archive {

namespace {

// An empty segment is harmless (it collapses like a doubled slash); "." and
// ".." name other folders, a backslash is a separator elsewhere, and a NUL
// ends the name for the system.
bool safe_segment(std::string_view s) {
  return s != "." && s != ".." && s.find('\\') == std::string_view::npos && s.find('\0') == std::string_view::npos &&
         s.find('/') == std::string_view::npos;
}

// Calls `each` with every segment of a "/"-separated text, empty ones too.
template <class F>
bool all_segments(std::string_view text, F each) {
  // "a//b" gives "a", "" and "b"; an empty text still gives one empty segment, and a trailing
  // slash gives a last empty one.
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = text.find('/', start);
    if (!each(text.substr(start, slash == std::string_view::npos ? slash : slash - start))) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace

Result<MavenPath> maven_path(std::string_view coordinate) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The text after the last colon found is added below the loop, so "g:a:1" yields two parts here
  // and the third there.
  while (parts.size() < 4) {
    std::size_t colon = coordinate.find(':', start);
    if (colon == std::string_view::npos) break;
    parts.push_back(coordinate.substr(start, colon - start));
    start = colon + 1;
  }
  parts.push_back(coordinate.substr(start));
  if (parts.size() < 3)
    return fail(
        archive_error(ArchiveErrorKind::InvalidData,
                      "invalid library coordinate (need group:artifact:version): '" + std::string(coordinate) + "'"));

  std::string_view group = parts[0], artifact = parts[1], version = parts[2];
  std::string version_text(version);
  if (parts.size() >= 4) version_text += "-" + std::string(parts[3]);

  std::string tail;
  // The first "@" becomes the dot of the extension, which replaces ".jar":
  // "g.h:lib:1.0:natives@zip" gives the file "lib-1.0-natives.zip" in "g/h/lib/1.0".
  if (std::size_t at = version_text.find('@'); at != std::string::npos) {
    tail = version_text;
    tail[at] = '.';
  } else {
    tail = version_text + ".jar";
  }

  MavenPath out;
  out.file = std::string(artifact) + "-" + tail;
  std::string group_dir(group);
  for (char& c : group_dir)
    if (c == '.') c = '/';
  out.dir = group_dir + "/" + std::string(artifact) + "/" + std::string(version.substr(0, version.find('@')));
  out.version = std::string(version);

  // Checked only after assembly, because a group's dots have become slashes by now. The file is
  // tested as one segment, so a slash in the artifact, which merely deepens the folder, is still
  // refused here.
  if (!all_segments(out.dir, safe_segment) || !safe_segment(out.file))
    return fail(
        archive_error(ArchiveErrorKind::InvalidData, "unsafe library coordinate: '" + std::string(coordinate) + "'"));
  return out;
}

std::string MavenPath::local_relative() const {
  std::string out;
  // The segments point into the temporary string from relative(), which lives until this whole
  // call ends, so they must not be kept. "///-.jar" comes out as "-.jar".
  all_segments(relative(), [&](std::string_view segment) {
    if (segment.empty()) return true;
    if (!out.empty()) out += '/';
    out += segment;
    return true;
  });
  return out;
}

std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view relative) {
  if (relative.empty() || relative.front() == '/' || relative.find('\\') != std::string_view::npos ||
      relative.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::filesystem::path out = base;
  bool named = false;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = relative.find('/', start);
    std::string_view part = relative.substr(start, slash == std::string_view::npos ? slash : slash - start);
    // Refused even where the result would stay inside, as in "a/../b".
    if (part == "..") return std::nullopt;
    // "C:" and the like: a drive on the systems that have drives.
    if (start == 0 && part.size() == 2 && part[1] == ':') return std::nullopt;
    // A part holds no slash, so appending it cannot replace `base` with an absolute path. "a//./b"
    // becomes base/a/b, while "." alone names nothing and is refused below.
    if (!part.empty() && part != ".") {
      out /= std::string(part);
      named = true;
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (!named) return std::nullopt;
  return out;
}

}  // namespace platform::archive
