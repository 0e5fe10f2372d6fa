/*
 * Checks how a Maven coordinate becomes a repository path and how a relative path is joined below
 * a base folder. The tables pair input text with the exact result or refusal, and the trace names
 * the case that broke. The two halves meet in the local path: maven_path accepts coordinates with
 * empty parts, its local form drops the empty segments, and safe_join takes the outcome, which it
 * would refuse if it began with a slash.
 */
#include "platform/archive/paths.hpp"

#include <gtest/gtest.h>

using namespace platform::archive;

namespace {

// Dots become slashes in the group alone, and parts after the fourth are ignored. Text after '@'
// in the version replaces the jar extension and is cut from the folder, while the version field
// keeps it: 1.0-2023@txt gives the folder 1.0-2023 and the file config-1.0-2023.txt.
TEST(MavenPath, CoordinatesToPaths) {
  struct Case {
    const char* coordinate;
    const char* dir;
    const char* file;
    const char* version;
  } cases[] = {
      {"com.example:tool:1.20.1", "com/example/tool/1.20.1", "tool-1.20.1.jar", "1.20.1"},
      {"com.example:native-lib:2.0:natives-x64", "com/example/native-lib/2.0", "native-lib-2.0-natives-x64.jar", "2.0"},
      {"com.example:config:1.0-2023@txt", "com/example/config/1.0-2023", "config-1.0-2023.txt", "1.0-2023@txt"},
      {"g:a:1.0:client@dat", "g/a/1.0", "a-1.0-client.dat", "1.0"},
      {"org.example.lib:core:9.6", "org/example/lib/core/9.6", "core-9.6.jar", "9.6"},
      {"g:a:v:c:x", "g/a/v", "a-v-c.jar", "v"},
      {"g:a:v:c:x:y", "g/a/v", "a-v-c.jar", "v"},
      {"g:a:v:", "g/a/v", "a-v-.jar", "v"},
      {"g:a:1.0@", "g/a/1.0", "a-1.0.", "1.0@"},
      {"g:a:1.0@txt:natives", "g/a/1.0", "a-1.0.txt-natives", "1.0@txt"},
      {"com.example.group:my.artifact:1.0", "com/example/group/my.artifact/1.0", "my.artifact-1.0.jar", "1.0"},
      // Empty parts are kept as they are.
      {"::", "//", "-.jar", ""},
      {":a:1", "/a/1", "a-1.jar", "1"},
      {"g..h:a:1", "g//h/a/1", "a-1.jar", "1"},
      {"..:a:1", "///a/1", "a-1.jar", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.coordinate);
    auto p = maven_path(c.coordinate);
    ASSERT_TRUE(p) << archive_error_text(p.error());
    EXPECT_EQ(p->dir, c.dir);
    EXPECT_EQ(p->file, c.file);
    EXPECT_EQ(p->version, c.version);
    // No segment is dropped in this form: '::' gives '///-.jar', which is absolute and so cannot
    // go to safe_join.
    EXPECT_EQ(p->relative(), std::string(c.dir) + "/" + c.file);
  }
}

// The place below a libraries folder: empty segments collapse, so the path
// is never absolute and stays below the folder it is joined to.
TEST(MavenPath, LocalPathsLeaveOutEmptySegments) {
  // 'g..h::1' has the folder g//h//1 and the file -1.jar; with the doubled slashes collapsed that
  // is g/h/1/-1.jar.
  const std::pair<const char*, const char*> cases[] = {
      {"g:a:1.0", "g/a/1.0/a-1.0.jar"}, {"::", "-.jar"}, {":a:1", "a/1/a-1.jar"}, {"..:a:1", "a/1/a-1.jar"},
      {"g..h::1", "g/h/1/-1.jar"},
  };
  for (const auto& [coordinate, local] : cases) {
    auto p = maven_path(coordinate);
    ASSERT_TRUE(p) << coordinate;
    EXPECT_EQ(p->local_relative(), local) << coordinate;
    auto joined = safe_join("/l/libraries", p->local_relative());
    ASSERT_TRUE(joined) << coordinate;
    EXPECT_EQ(*joined, std::filesystem::path("/l/libraries") / local);
  }
}

TEST(MavenPath, RefusedCoordinates) {
  struct Case {
    std::string coordinate;
    // Null where only the error kind is compared. That coordinate holds a NUL byte and is built
    // with its length, 7, since a plain literal would end at the NUL and read as the valid g:a:1.
    const char* message;
  } cases[] = {
      {"g:a", "invalid data: invalid library coordinate (need group:artifact:version): 'g:a'"},
      {"", "invalid data: invalid library coordinate (need group:artifact:version): ''"},
      // Remote metadata must not steer a path out of the libraries folder.
      {"g:..:1", "invalid data: unsafe library coordinate: 'g:..:1'"},
      {"g:a:..", "invalid data: unsafe library coordinate: 'g:a:..'"},
      {"g:a:.", "invalid data: unsafe library coordinate: 'g:a:.'"},
      {"g:a:1:../../x", "invalid data: unsafe library coordinate: 'g:a:1:../../x'"},
      {"g:a\\b:1", "invalid data: unsafe library coordinate: 'g:a\\b:1'"},
      {std::string("g:a:1\0x", 7), nullptr},
      {"g:a/../../..:1", "invalid data: unsafe library coordinate: 'g:a/../../..:1'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.coordinate);
    auto p = maven_path(c.coordinate);
    ASSERT_FALSE(p);
    ASSERT_TRUE(archive_error_kind(p.error()));
    EXPECT_EQ(*archive_error_kind(p.error()), ArchiveErrorKind::InvalidData);
    if (c.message) {
      EXPECT_EQ(archive_error_text(p.error()), c.message);
    }
  }
}

}  // namespace

namespace {

// Dots count only as a whole segment: 'a..b' passes, a '..' segment is refused. Text that names
// the base itself (empty, '.' or './') is refused too, as are absolute paths, backslashes and a
// drive prefix.
TEST(SafeJoin, KeepsEveryTargetBelowTheBase) {
  const std::filesystem::path base = "/l/libraries";
  struct Case {
    const char* relative;
    const char* joined;  // nullptr: refused
  } cases[] = {
      {"g/h/a/1/a-1.jar", "/l/libraries/g/h/a/1/a-1.jar"},
      {"./g//a.jar", "/l/libraries/g/a.jar"},
      {"a..b/c...jar", "/l/libraries/a..b/c...jar"},
      {"", nullptr},
      {".", nullptr},
      {"./", nullptr},
      {"/etc/passwd", nullptr},
      {"g/../../x.jar", nullptr},
      {"..", nullptr},
      {"g\\..\\x.jar", nullptr},
      {"C:/x.jar", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    auto joined = safe_join(base, c.relative);
    if (c.joined == nullptr) {
      EXPECT_FALSE(joined);
    } else {
      ASSERT_TRUE(joined);
      EXPECT_EQ(*joined, std::filesystem::path(c.joined));
    }
  }
  // The length of 3 keeps the NUL inside the view; the table's C strings would end before it.
  EXPECT_FALSE(safe_join(base, std::string_view("a\0b", 3)));
}

}  // namespace
