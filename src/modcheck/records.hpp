// The vocabulary of the mod check: loader and side enumerations, the error
// of reading a mod JAR, what one metadata file declares, one declared mod with
// its dependencies, the context of a check and the provider index.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace modcheck {

// The loader a JAR is read for or was written for. Kept apart from the launch
// path's loader type, which also knows legacy Fabric.
enum class LoaderKind { Forge = 0, NeoForge = 1, Fabric = 2, Quilt = 3, Unknown = 4 };

enum class ModSide { ClientOnly = 0, ServerOnly = 1, Both = 2, Unknown = 3 };

// The installation a check is run for.
enum class CheckSide { DedicatedServer = 0, Client = 1 };

enum class DependencyStatus { Satisfied = 0, Missing = 1, Mismatch = 2, NotApplicable = 3, Unchecked = 4 };

// Enum names as written in the code ("NeoForge", "ClientOnly", ...).
std::string_view loader_kind_name(LoaderKind k);
std::string_view mod_side_name(ModSide s);
std::string_view dependency_status_name(DependencyStatus s);

// "Forge", "NeoForge", "Fabric", "Quilt", "Unknown".
std::string_view loader_display_name(LoaderKind k);
// "CLIENT ONLY", "SERVER ONLY", "BOTH", "UNKNOWN".
std::string_view mod_side_display(ModSide s);

// Why a JAR's metadata cannot be read.
struct IoError {
  std::string message;  // the operating system's text
};
struct InvalidJar {
  std::string message;
};
struct InvalidMetadata {
  std::string file;  // the entry name, e.g. "META-INF/mods.toml"
  std::string message;
};
struct NoMetadata {};

struct ModReadError {
  std::variant<IoError, InvalidJar, InvalidMetadata, NoMetadata> kind;

  // "I/O error: {}", "Invalid JAR (not a readable ZIP archive): {}",
  // "Invalid metadata in {}: {}", or the no-metadata sentence.
  std::string display() const;
};

template <class T>
using ReadResult = std::expected<T, ModReadError>;

struct ClassScan {
  std::uint64_t class_entries = 0;
  std::uint64_t scanned = 0;
  std::uint64_t minecraft = 0;
  std::uint64_t client = 0;
  std::uint64_t server = 0;
  std::uint64_t only_in_client = 0;
  std::uint64_t environment_client = 0;
  std::uint64_t intermediary = 0;

  friend bool operator==(const ClassScan&, const ClassScan&) = default;
};

struct ModDependency {
  std::string mod_id;
  std::string requirement;
  std::optional<std::string> found;
  std::optional<std::string> note;
  bool mandatory = false;
  std::optional<ModSide> side;  // only ClientOnly or ServerOnly; absent: both
  DependencyStatus status = DependencyStatus::Unchecked;
  // The predicates a Fabric or Quilt dependency declares, each judged on its
  // own; empty when the requirement is one text (a Maven range).
  std::vector<std::string> predicates;
  // Quilt's "all": every predicate must hold, not any one of them.
  bool every_predicate = false;
};

struct NestedMod {
  std::string id;
  std::string version;
  std::string path;  // the nested JAR's entry name in the outer JAR
};

struct ModInfo {
  std::string id;
  std::string name;
  std::string version;
  std::vector<std::string> minecraft_requirements;
  std::vector<std::string> side_notes;
  std::vector<ModDependency> required;
  std::vector<ModDependency> optional;
  std::vector<ModDependency> incompatible;
  std::vector<std::string> provides;
  std::vector<NestedMod> nested;
  std::filesystem::path path;
  std::string file_name;
  std::string metadata_file;
  std::vector<std::string> warnings;
  std::vector<std::string> errors;
  std::optional<std::string> loader_requirement;
  ModSide side = ModSide::Unknown;
  LoaderKind loader = LoaderKind::Unknown;
};

struct ModMetadata {
  std::optional<ClassScan> class_scan;
  std::vector<std::string> entrypoints;
  std::vector<std::string> notes;
  ModSide declared_side = ModSide::Unknown;  // meaningful only with side_reason
  std::optional<std::string> side_reason;
  LoaderKind loader = LoaderKind::Unknown;
  std::vector<ModInfo> mods;
  std::vector<std::string> jars;
};

struct ModCheckContext {
  std::string minecraft_version;
  CheckSide side = CheckSide::DedicatedServer;
  LoaderKind loader = LoaderKind::Unknown;
};

struct ModProvider {
  std::string version;
  std::string source;  // file name, or "{outer} -> {entry}" for a nested JAR
  bool indirect = false;
};

// Mod id (case-sensitive) to its providers in the order they were added; a
// list is never empty.
using ProviderIndex = std::unordered_map<std::string, std::vector<ModProvider>>;

// ASCII letters lower-cased, nothing trimmed; "forge", "neoforge", "fabric"
// and "quilt" are known, anything else fails with "unsupported loader: {}"
// carrying the lower-cased name. Never gives Unknown.
std::expected<LoaderKind, std::string> parse_loader_kind(std::string_view name);

// Display names of the kinds in `present` other than `chosen`, in order.
std::vector<std::string> other_loader_names(const std::vector<LoaderKind>& present, LoaderKind chosen);

// An empty mod record for a JAR at `path`: name and file_name from the path's
// display name, everything else empty, side and loader Unknown.
ModInfo new_mod_info(const std::filesystem::path& path);

// Records a side declaration: the first one wins; a later one naming another
// side becomes the note "Conflicting declaration ignored: {reason}".
void declare_side(ModMetadata& meta, ModSide side, std::string reason);

}  // namespace modcheck
