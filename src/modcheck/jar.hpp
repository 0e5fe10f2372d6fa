// A mod JAR held in memory: entries read under a fixed cap, text entries, one
// manifest attribute, the version placeholder, nested JARs and the error
// builders of the metadata readers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modcheck/records.hpp"
#include "platform/error/error.hpp"
#include "platform/zip/archive.hpp"

namespace modcheck {

// The largest entry that is read; an entry of exactly this size is accepted.
inline constexpr std::uint64_t MAX_ENTRY_BYTES = 67108864;
// The largest JAR file that is read into memory to be judged.
inline constexpr std::uint64_t MAX_JAR_FILE_BYTES = 1073741824;
// Nested-JAR candidates of one JAR that are read at most, in candidate order.
inline constexpr std::size_t MAX_NESTED_JARS = 256;
// The least a JAR (with the JARs nested in it) may inflate while it is
// judged; a larger JAR may inflate the ZIP reader's usual multiple of its
// size. The check reads metadata, a manifest, classes and nested JARs, which
// compress a few times at most, so this leaves room for three entries of the
// largest size while a small JAR made to expand is given up on within about
// a second, whatever its compression method.
inline constexpr std::uint64_t MIN_JAR_INFLATE_BYTES = 3 * MAX_ENTRY_BYTES;

// One opened mod JAR. The archive owns the JAR's bytes; nothing refers to the
// file on disk once it is open. Everything read from it, and from the JARs
// opened from its entries, is counted against the archive's one inflation
// budget.
struct JarFile {
  std::filesystem::path path;  // the JAR's path, or a nested JAR's entry name
  platform::zip::Archive archive;
  std::vector<std::string> entry_names;  // central-directory order, folders included
  // Indices into entry_names sorted by name, the lower index first among
  // equal names: a lookup by name costs a binary search.
  std::vector<std::size_t> by_name;
};

using Bytes = std::vector<std::uint8_t>;

// "file is empty" for no bytes, the ZIP reader's text when they do not open.
// A JAR nested in another is given the outer JAR's budget to share.
ReadResult<JarFile> open_mod_jar(Bytes bytes, std::filesystem::path path,
                                 std::shared_ptr<platform::zip::InflateBudget> budget = nullptr);

// The InvalidJar of a JAR whose reads have spent its inflation budget, or
// nullopt while the budget lasts.
std::optional<ModReadError> jar_budget_error(const JarFile& jar);

// Absent when no entry has exactly this name; an InvalidJar when the entry
// cannot be opened, decompressed, or produces more than MAX_ENTRY_BYTES.
ReadResult<std::optional<Bytes>> read_jar_entry(const JarFile& jar, std::string_view name);

// The entry as UTF-8 text without a leading byte-order mark; bad UTF-8 is an
// InvalidMetadata naming the entry.
ReadResult<std::optional<std::string>> read_jar_text(const JarFile& jar, std::string_view name);

// The value of a META-INF/MANIFEST.MF attribute (key compared without ASCII
// case, continuation lines joined); absent on any problem with the manifest.
std::optional<std::string> read_jar_manifest(const JarFile& jar, std::string_view attribute);

// The path's last component as text (invalid sequences as U+FFFD), or the
// whole path's text when it ends in no normal name.
std::string jar_display_name(const std::filesystem::path& path);

// Resolves "${file.jarVersion}" from the manifest's Implementation-Version;
// an empty or unresolvable version becomes "unknown" with a warning.
std::string resolve_version_placeholder(std::string_view declared,
                                        const std::optional<std::string>& implementation_version,
                                        std::vector<std::string>& warnings);

ModReadError metadata_error(std::string_view file, std::string_view message);
// The JSON reader's description, with " at line L column C" when it has a position.
ModReadError json_metadata_error(std::string_view file, const platform::Error& json_error);

// Names ending in ".class" outside "META-INF/", in entry order.
std::vector<std::string> class_entry_names(const std::vector<std::string>& names);
// Names below "META-INF/jarjar/" (any depth) ending in ".jar", in entry order.
std::vector<std::string> nested_jar_entries(const std::vector<std::string>& names);

// Hands each readable nested JAR to `visit` as (entry name, bytes): first the
// jarjar entries, then each declared path not already taken, in order, at
// most MAX_NESTED_JARS candidates, and none once the budget is spent. One
// candidate's bytes are read only after the previous visit has returned, and
// the visitor owns them, so at most one nested JAR is held at a time.
// Unreadable or absent candidates are skipped silently.
void find_nested_jars(const JarFile& jar, const std::vector<std::string>& declared,
                      const std::function<void(const std::string& name, Bytes bytes)>& visit);

}  // namespace modcheck
