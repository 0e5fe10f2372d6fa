/*
 * Decides which metadata file of a JAR to read and on which side its mods run.
 * read_mod_loader_metadata finds the metadata files present, picks one, hands its text to the
 * matching reader and stamps the resulting mods with the JAR's path. detect_mod_side calls it for
 * the outer JAR and for nested JARs, scans the outer JAR's classes, and settles the side by
 * declaration first, then entrypoints, then class counts. All mods of the JAR receive the same
 * side, notes and nested list. An error in the outer JAR's metadata ends the check, while a nested
 * JAR that cannot be read is left out.
 */
#include "modcheck/selection.hpp"

#include <algorithm>

#include "modcheck/class_scan.hpp"
#include "modcheck/fabric_mod_json.hpp"
#include "modcheck/mods_toml.hpp"
#include "modcheck/quilt_mod_json.hpp"
#include "platform/text/join.hpp"

namespace modcheck {

namespace {

constexpr std::string_view kModsToml = "META-INF/mods.toml";
constexpr std::string_view kNeoForgeToml = "META-INF/neoforge.mods.toml";
constexpr std::string_view kFabric = "fabric.mod.json";
constexpr std::string_view kQuilt = "quilt.mod.json";

// The default also takes Unknown, so callers pass a real kind: present_loaders lists the four, and
// the chosen loader comes from its result.
std::string_view entry_of(LoaderKind k) {
  switch (k) {
    case LoaderKind::NeoForge: return kNeoForgeToml;
    case LoaderKind::Forge: return kModsToml;
    case LoaderKind::Quilt: return kQuilt;
    default: return kFabric;
  }
}

bool has_entry(const JarFile& jar, std::string_view name) {
  return std::find(jar.entry_names.begin(), jar.entry_names.end(), name) != jar.entry_names.end();
}

bool contains(const std::vector<LoaderKind>& v, LoaderKind k) { return std::find(v.begin(), v.end(), k) != v.end(); }

// One name outside this list switches off both entrypoint rules in detect_mod_side, since nothing
// here tells on which side it runs.
bool is_known_entrypoint(std::string_view n) {
  return n == "main" || n == "init" || n == "client" || n == "server" || n == "preLaunch" || n == "pre_launch" ||
         n == "client_init" || n == "server_init";
}

void append(std::vector<std::string>& to, const std::vector<std::string>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// The side from the counts alone, for mods that declare nothing decisive.
ModSide evaluate_classes(const ClassScan& s, std::vector<std::string>& notes) {
  class_inspection_note(s, notes);
  // Needs at least three classes that touch Minecraft, none touching the server and 90 percent
  // touching client classes. Multiplying avoids the rounding of a division: 9 of 10 gives 900
  // against 900 and passes, 8 of 9 gives 800 against 810 and does not.
  if (s.minecraft >= 3 && s.server == 0 && s.client * 100 >= s.minecraft * 90) {
    notes.emplace_back(
        "Nearly every class that touches Minecraft references client-only classes and none reference the server; "
        "the loader default (both) is not trustworthy here");
    notes.emplace_back("Automatic detection could not determine the side with confidence");
    return ModSide::Unknown;
  }
  if (s.class_entries == 0)
    notes.emplace_back("The JAR contains no classes (resource/data pack style mod), which works on both sides");
  else
    notes.emplace_back("No server-side incompatibility detected");
  return ModSide::Both;
}

}  // namespace

std::vector<LoaderKind> present_loaders(const JarFile& jar) {
  std::vector<LoaderKind> out;
  // This order is also the preference when the selected loader settles nothing, because the first
  // kind found becomes the default choice.
  for (LoaderKind k : {LoaderKind::NeoForge, LoaderKind::Forge, LoaderKind::Quilt, LoaderKind::Fabric})
    if (has_entry(jar, entry_of(k))) out.push_back(k);
  return out;
}

ReadResult<ModMetadata> read_mod_loader_metadata(const JarFile& jar, LoaderKind selected) {
  const auto present = present_loaders(jar);
  if (present.empty()) return std::unexpected(ModReadError{NoMetadata{}});
  LoaderKind chosen = present.front();
  // An exact match wins. Otherwise Quilt accepts Fabric's file and NeoForge accepts Forge's; any
  // other selection keeps the first loader present, so selecting Fabric for a JAR with only
  // mods.toml reads the Forge metadata rather than failing.
  if (selected != LoaderKind::Unknown && contains(present, selected))
    chosen = selected;
  else if (selected == LoaderKind::Quilt && contains(present, LoaderKind::Fabric))
    chosen = LoaderKind::Fabric;
  else if (selected == LoaderKind::NeoForge && contains(present, LoaderKind::Forge))
    chosen = LoaderKind::Forge;

  const auto implementation_version = read_jar_manifest(jar, "Implementation-Version");
  const std::string_view entry = entry_of(chosen);
  auto text = read_jar_text(jar, entry);
  if (!text) return std::unexpected(std::move(text.error()));
  // A result without text becomes an empty body, leaving the refusal to the reader; the Quilt one
  // answers "file is empty".
  const std::string body = text->value_or(std::string());
  // Forge and NeoForge share one reader, which learns from the entry name and the flag which of
  // the two files it has.
  ReadResult<ModMetadata> meta = chosen == LoaderKind::Fabric  ? read_fabric_mod_json(body, implementation_version)
                                 : chosen == LoaderKind::Quilt ? read_quilt_mod_json(body, implementation_version)
                                                               : read_mods_toml(body, implementation_version, entry,
                                                                                chosen == LoaderKind::NeoForge);
  if (!meta) return meta;
  const auto others = other_loader_names(present, chosen);
  for (ModInfo& mod : meta->mods) {
    mod.path = jar.path;
    mod.file_name = jar_display_name(jar.path);
    if (chosen == LoaderKind::NeoForge) mod.loader = LoaderKind::NeoForge;
    if (!others.empty())
      mod.warnings.push_back("Multi-loader JAR: also contains metadata for " + platform::text::join(others, ", ") +
                             " (using " + std::string(loader_display_name(chosen)) + " metadata)");
  }
  return meta;
}

void class_inspection_note(const ClassScan& s, std::vector<std::string>& notes) {
  // Nothing was there to inspect; evaluate_classes adds its own note for a JAR without classes.
  if (s.class_entries == 0) return;
  // The annotation counts alone are enough to enter, so the sentence may begin with "0 of".
  if (s.client > 0 || s.only_in_client > 0 || s.environment_client > 0) {
    std::string n = "Class inspection: " + std::to_string(s.client) + " of " + std::to_string(s.scanned) +
                    " scanned classes reference client-only Minecraft classes";
    // With 10 classes touching Minecraft and 4 of them client classes, the note reports 6. The
    // test also keeps the unsigned subtraction from wrapping.
    if (s.minecraft > s.client)
      n += " (" + std::to_string(s.minecraft - s.client) +
           " classes reference Minecraft without client classes, i.e. common code is present)";
    if (s.only_in_client > 0) n += ", " + std::to_string(s.only_in_client) + " annotated @OnlyIn(Dist.CLIENT)";
    if (s.environment_client > 0)
      n += ", " + std::to_string(s.environment_client) + " annotated @Environment(EnvType.CLIENT)";
    notes.push_back(std::move(n));
  } else if (s.intermediary > 0 && s.minecraft > 0) {
    notes.emplace_back(
        "Class inspection: Minecraft classes are referenced through intermediary names (net/minecraft/class_*), so "
        "package-based client detection is not possible");
  } else if (s.minecraft > 0) {
    notes.push_back("Class inspection: " + std::to_string(s.minecraft) + " of " + std::to_string(s.scanned) +
                    " scanned classes reference Minecraft, none reference client-only classes");
  }
  // Fewer scanned than present means the counts cover only part of the JAR, and the reader of the
  // notes is told so.
  if (s.scanned < s.class_entries)
    notes.push_back("Only the first " + std::to_string(s.scanned) + " of " + std::to_string(s.class_entries) +
                    " classes were inspected");
}

ReadResult<std::vector<ModInfo>> detect_mod_side(const JarFile& jar, LoaderKind selected) {
  auto meta = read_mod_loader_metadata(jar, selected);
  if (!meta) return std::unexpected(std::move(meta.error()));

  std::vector<NestedMod> nested;
  find_nested_jars(jar, meta->jars, [&](const std::string& name, Bytes bytes) {
    // The nested JAR is opened on the outer JAR's budget, so nesting does not buy extra allowance.
    // Failure to open it or read its metadata just leaves it out of the list.
    auto inner = open_mod_jar(std::move(bytes), name, jar.archive.budget());
    if (!inner) return;
    auto inner_meta = read_mod_loader_metadata(*inner, selected);
    if (!inner_meta) return;
    for (const ModInfo& m : inner_meta->mods) nested.push_back({m.id, m.version, name});
  });

  const ClassScan scan = scan_classes(jar);
  // Because nested failures are skipped above, a budget spent on them could otherwise pass
  // unnoticed. It fails the whole check instead of returning an incomplete result.
  if (auto spent = jar_budget_error(jar)) return std::unexpected(std::move(*spent));
  meta->class_scan = scan;
  std::vector<std::string> notes;
  ModSide side = ModSide::Both;
  const bool forge_like = meta->loader == LoaderKind::Forge || meta->loader == LoaderKind::NeoForge;
  const std::string loader_name(loader_display_name(meta->loader));
  const auto& eps = meta->entrypoints;
  auto has = [&](std::string_view a, std::string_view b) {
    return std::find(eps.begin(), eps.end(), a) != eps.end() || std::find(eps.begin(), eps.end(), b) != eps.end();
  };
  // The empty test is needed because std::all_of is true for an empty list. {"client",
  // "preLaunch"} qualifies and ends as ClientOnly; {"client", "custom"} does not and is judged by
  // its classes.
  const bool known_entrypoints = !forge_like && !eps.empty() && std::all_of(eps.begin(), eps.end(), [](const auto& n) {
    return is_known_entrypoint(n);
  });
  const bool has_main = has("main", "init"), has_client = has("client", "client_init"),
             has_server = has("server", "server_init");

  // A declared side is final. The class counts only add notes, even where they contradict it, as
  // with client references in a server-only mod.
  if (meta->side_reason) {
    notes.push_back(*meta->side_reason);
    append(notes, meta->notes);
    class_inspection_note(scan, notes);
    side = meta->declared_side;
    if (side == ModSide::ServerOnly && scan.client > 0)
      notes.emplace_back(
          "Note: client-only class references were found even though the mod declares a server-only environment");
  } else if (forge_like) {
    notes.emplace_back(
        "mods.toml does not mark the mod as client-only (no clientSideOnly, no client-only dependency side, "
        "displayTest does not ignore the server)");
    notes.push_back(loader_name + " loads mods on both the client and the dedicated server by default");
    append(notes, meta->notes);
    // The counts can only confirm Both or lower it to Unknown; they never yield a single side.
    side = evaluate_classes(scan, notes);
  } else if (known_entrypoints && has_client && !has_main && !has_server) {
    notes.emplace_back("Mod metadata does not declare an environment (loader default is both sides)");
    notes.emplace_back("Only a client entrypoint is declared; there is no main or server entrypoint");
    notes.emplace_back(
        "The loader would still load the JAR on a dedicated server, where its client entrypoint is never run");
    append(notes, meta->notes);
    class_inspection_note(scan, notes);
    side = ModSide::ClientOnly;
  } else if (known_entrypoints && has_server && !has_main && !has_client) {
    notes.emplace_back("Mod metadata does not declare an environment (loader default is both sides)");
    notes.emplace_back("Only a server entrypoint is declared; there is no main or client entrypoint");
    append(notes, meta->notes);
    class_inspection_note(scan, notes);
    side = ModSide::ServerOnly;
  } else {
    notes.emplace_back("Mod metadata does not declare a client or server environment");
    notes.push_back(loader_name + " treats an undeclared environment as '*' (both sides)");
    append(notes, meta->notes);
    // Reached with no entrypoints, with an unknown one, with "main" or "init", or with client and
    // server entrypoints together.
    side = evaluate_classes(scan, notes);
  }

  std::vector<ModInfo> mods = std::move(meta->mods);
  // The notes and the nested list are copied, not moved, because each mod of the JAR needs its
  // own.
  for (ModInfo& m : mods) {
    m.side = side;
    m.side_notes = notes;
    m.nested = nested;
  }
  return mods;
}

}  // namespace modcheck
