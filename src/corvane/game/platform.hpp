// The game platform descriptor: every fact about the operating system and
// processor that the game records, rules and runtimes depend on, in one value.
// The build runs on the host's descriptor; the other rows of the table stay
// available so that documents written for another system can be judged too.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace corvane::game {

enum class OsKind { windows, linux };
enum class ArchKind { x64, x86 };

// Permission bits for the files of an installed Java runtime; none where the
// file system has no such bits and files are left as they were created.
struct RuntimeFileModes {
  std::optional<unsigned> regular;
  std::optional<unsigned> executable;
  std::optional<unsigned> directory;
};

struct GamePlatform {
  OsKind os;
  ArchKind arch;
  // The operating-system name that library rules ("os"."name") and the
  // keys of a library's "natives" table use.
  std::string_view os_name;
  // The text that replaces "${arch}" in a natives classifier template.
  std::string_view arch_bits;
  // Architecture words accepted in a "natives-<os>-<arch>" classifier of a
  // library name; a classifier naming any other architecture is not loaded.
  std::span<const std::string_view> native_arch_words;
  // The natives classifier of this system's libraries ("natives-linux").
  std::string_view natives_classifier;
  // Separator of path lists such as the class path.
  std::string_view path_list_separator;
  // The Java executable, relative to a runtime's home directory.
  std::string_view java_executable;
  // File names that count as the Java executable when a runtime manifest's
  // executable files are searched (each under a "bin" folder).
  std::span<const std::string_view> java_executable_names;
  // Platform key of the game vendor's Java runtime index.
  std::string_view runtime_index_key;
  // Operating-system and architecture names of the Adoptium release API,
  // and the archive type it serves for this system.
  std::string_view adoptium_os;
  std::string_view adoptium_arch;
  std::string_view adoptium_archive;
  RuntimeFileModes runtime_modes;
};

// The descriptor of one operating system and architecture.
const GamePlatform& platform_for(OsKind os, ArchKind arch = ArchKind::x64);

// The descriptor of the system this program was built for.
const GamePlatform& host_platform();

}  // namespace corvane::game
