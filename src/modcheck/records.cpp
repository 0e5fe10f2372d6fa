/*
 * Supplies the texts for the mod check's enumerations and read errors, turns a loader name back
 * into its kind, and holds the helpers with which readers start a mod record and declare its side.
 * Nothing here keeps state between calls; declare_side changes only the record it is given. The
 * enumeration names are views of string literals, so they stay valid for the whole run.
 */
#include "modcheck/records.hpp"

#include "modcheck/jar.hpp"
#include "platform/error/overload.hpp"
#include "platform/text/case.hpp"

namespace modcheck {

std::string_view loader_kind_name(LoaderKind k) {
  switch (k) {
    case LoaderKind::Forge: return "Forge";
    case LoaderKind::NeoForge: return "NeoForge";
    case LoaderKind::Fabric: return "Fabric";
    case LoaderKind::Quilt: return "Quilt";
    // Unknown leaves the switch for the final return, which also answers for a value outside the
    // enumeration. With no default label, a compiler can warn when a newly added kind is not
    // handled.
    case LoaderKind::Unknown: break;
  }
  return "Unknown";
}

// Shares its texts with loader_kind_name, so a spelling changed there also changes the warnings
// built from display names.
std::string_view loader_display_name(LoaderKind k) { return loader_kind_name(k); }

std::string_view mod_side_name(ModSide s) {
  switch (s) {
    case ModSide::ClientOnly: return "ClientOnly";
    case ModSide::ServerOnly: return "ServerOnly";
    case ModSide::Both: return "Both";
    case ModSide::Unknown: break;
  }
  return "Unknown";
}

std::string_view mod_side_display(ModSide s) {
  switch (s) {
    case ModSide::ClientOnly: return "CLIENT ONLY";
    case ModSide::ServerOnly: return "SERVER ONLY";
    case ModSide::Both: return "BOTH";
    case ModSide::Unknown: break;
  }
  return "UNKNOWN";
}

std::string_view dependency_status_name(DependencyStatus s) {
  switch (s) {
    case DependencyStatus::Satisfied: return "Satisfied";
    case DependencyStatus::Missing: return "Missing";
    case DependencyStatus::Mismatch: return "Mismatch";
    case DependencyStatus::NotApplicable: return "NotApplicable";
    case DependencyStatus::Unchecked: break;
  }
  return "Unchecked";
}

using platform::Overload;

std::string ModReadError::display() const {
  // Each alternative needs its own lambda: a new error kind does not compile until it is given a
  // text here.
  return std::visit(Overload{
                        [](const IoError& e) { return "I/O error: " + e.message; },
                        [](const InvalidJar& e) { return "Invalid JAR (not a readable ZIP archive): " + e.message; },
                        [](const InvalidMetadata& e) { return "Invalid metadata in " + e.file + ": " + e.message; },
                        [](const NoMetadata&) {
                          // Made a std::string explicitly because std::visit requires the same
                          // return type from each lambda.
                          return std::string(
                              "No recognised mod metadata found (expected META-INF/mods.toml, "
                              "META-INF/neoforge.mods.toml, fabric.mod.json or quilt.mod.json)");
                        },
                    },
                    kind);
}

std::expected<LoaderKind, std::string> parse_loader_kind(std::string_view name) {
  // "NeoForge" is accepted in any letter case, but " forge" with its leading blank is rejected.
  std::string lower = platform::text::ascii_lower(name);
  if (lower == "forge") return LoaderKind::Forge;
  if (lower == "neoforge") return LoaderKind::NeoForge;
  if (lower == "fabric") return LoaderKind::Fabric;
  if (lower == "quilt") return LoaderKind::Quilt;
  return std::unexpected("unsupported loader: " + lower);
}

std::vector<std::string> other_loader_names(const std::vector<LoaderKind>& present, LoaderKind chosen) {
  std::vector<std::string> out;
  // With NeoForge, Forge and Fabric present and Forge chosen, the result is "NeoForge", "Fabric".
  for (LoaderKind k : present)
    if (k != chosen) out.emplace_back(loader_display_name(k));
  return out;
}

ModInfo new_mod_info(const std::filesystem::path& path) {
  ModInfo m;
  m.path = path;
  m.file_name = jar_display_name(path);
  m.name = m.file_name;
  return m;
}

void declare_side(ModMetadata& meta, ModSide side, std::string reason) {
  // The reason, not the side, marks that a declaration was made. After ClientOnly, a declaration
  // of Both only adds a note, and a second ClientOnly leaves no trace.
  if (!meta.side_reason) {
    meta.declared_side = side;
    meta.side_reason = std::move(reason);
  } else if (side != meta.declared_side) {
    meta.notes.push_back("Conflicting declaration ignored: " + reason);
  }
}

}  // namespace modcheck
