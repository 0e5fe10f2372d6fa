/*
 * Reads a Forge or NeoForge TOML file into one ModMetadata with a ModInfo for each [[mods]] entry.
 * The dependency lists are gathered before the mods, because a dependency on "neoforge" anywhere
 * in them decides the loader that every mod starts with. Each mod then takes in the lists filed
 * under its own id through a Reader, whose single record collects sides and notes for the whole
 * file. Structural faults end the read with an error, while doubtful values become warnings on a
 * mod. Lists that match no declared mod are reported last.
 */
#include "modcheck/mods_toml.hpp"

#include <toml++/toml.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "modcheck/jar.hpp"
#include "modcheck/version.hpp"
#include "platform/text/case.hpp"
#include "platform/text/whitespace.hpp"

namespace modcheck {

namespace text = platform::text;

namespace {

// Dependency lists by the key under [dependencies], in key order.
using DependencyLists = std::vector<std::pair<std::string, std::vector<const toml::node*>>>;

// A value of another type counts as missing. The pointer leads into the parsed table and is good
// only as long as that table lives.
const std::string* string_at(const toml::table& t, std::string_view key) {
  const toml::node* n = t.get(key);
  if (!n || !n->is_string()) return nullptr;
  return &n->as_string()->get();
}

std::optional<bool> bool_at(const toml::table& t, std::string_view key) {
  const toml::node* n = t.get(key);
  if (!n || !n->is_boolean()) return std::nullopt;
  return n->as_boolean()->get();
}

bool blank(std::string_view s) { return text::trim(s).empty(); }

// Two to 64 characters, the first a lowercase letter: "my_mod2" passes, while "a" is too short and
// "my-mod" has a hyphen. A failure only leads to a warning.
bool follows_mod_id_rule(std::string_view id) {
  if (id.size() < 2 || id.size() > 64 || id.front() < 'a' || id.front() > 'z') return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// Looks through every list, including those under ids that no mod declares.
bool depends_on_neoforge(const DependencyLists& lists) {
  for (const auto& [key, entries] : lists)
    for (const toml::node* e : entries)
      if (const toml::table* t = e->as_table()) {
        const std::string* id = string_at(*t, "modId");
        if (id && *id == "neoforge") return true;
      }
  return false;
}

bool is_known_language_loader(std::string_view l) {
  return l == "javafml" || l == "lowcodefml" || l == "minecraft" || l == "kotlinforforge" || l == "kotori_scala" ||
         l == "scorge";
}

// The state shared by all mods of one file. `meta` belongs to the file and not to a mod, so one
// dependency entry can declare a side for the whole file. `file` is a view, so the caller's name
// must outlive the reader.
struct Reader {
  std::string_view file;
  ModMetadata meta;

  ModReadError error(std::string message) const { return metadata_error(file, message); }

  // One dependency entry of mod `mod`; the error text when it is malformed.
  std::optional<ModReadError> read_dependency(const toml::node& node, ModInfo& mod) {
    const toml::table* t = node.as_table();
    if (!t) return error("dependency of '" + mod.id + "' is not a table");
    const std::string* id_ptr = string_at(*t, "modId");
    if (!id_ptr || blank(*id_ptr)) return error("dependency of '" + mod.id + "' has no modId");
    const std::string& id = *id_ptr;
    ModDependency dep;
    dep.mod_id = id;
    if (const std::string* range = string_at(*t, "versionRange")) dep.requirement = *range;

    // A string `type` takes precedence over `mandatory`: with type = "optional" and mandatory =
    // true the dependency is optional. With neither, or with an unknown type, it stays required
    // and a warning says so.
    enum class Kind { Required, Optional, Incompatible } kind = Kind::Required;
    if (const std::string* type = string_at(*t, "type")) {
      std::string lower = text::ascii_lower(*type);
      if (lower == "optional") {
        kind = Kind::Optional;
      } else if (lower == "discouraged") {
        kind = Kind::Optional;
        dep.note = "discouraged (NeoForge type = \"discouraged\")";
      } else if (lower == "incompatible") {
        kind = Kind::Incompatible;
      } else if (lower != "required") {
        mod.warnings.push_back("Dependency '" + id + "' has unknown type '" + lower + "', treating as required");
      }
    } else if (auto mandatory = bool_at(*t, "mandatory")) {
      kind = *mandatory ? Kind::Required : Kind::Optional;
    } else {
      mod.warnings.push_back("Dependency '" + id +
                             "' declares neither 'mandatory' nor 'type'; the loader treats it as required");
    }
    // False for an incompatibility as well as for an optional dependency; the list it ends up in
    // tells those two apart.
    dep.mandatory = kind == Kind::Required;

    // Compared without ASCII case, so "client" works like "CLIENT". "BOTH" and unknown values
    // leave the side as it was, the latter with a warning.
    if (const std::string* side = string_at(*t, "side")) {
      std::string upper(*side);
      for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (upper == "CLIENT")
        dep.side = ModSide::ClientOnly;
      else if (upper == "SERVER")
        dep.side = ModSide::ServerOnly;
      else if (upper != "BOTH")
        mod.warnings.push_back("Dependency '" + id + "' has unknown side '" + upper + "'");
    }

    // Parsed only to report a bad range; the dependency keeps its text either way.
    if (auto parsed = parse_maven_range(dep.requirement); !parsed)
      mod.warnings.push_back("Dependency '" + id + "': " + parsed.error());

    // The side on the Minecraft dependency is taken as a statement about the mod itself, since
    // every installation has Minecraft. It is therefore declared on the file's record as well as
    // kept on the dependency.
    if (id == "minecraft") {
      if (!blank(dep.requirement))
        mod.minecraft_requirements.push_back(dep.requirement);
      else
        mod.warnings.emplace_back("Minecraft dependency has no versionRange");
      if (dep.side == ModSide::ClientOnly)
        declare_side(meta, ModSide::ClientOnly, "mods.toml marks the Minecraft dependency with side = \"CLIENT\"");
      else if (dep.side == ModSide::ServerOnly)
        declare_side(meta, ModSide::ServerOnly, "mods.toml marks the Minecraft dependency with side = \"SERVER\"");
    }
    // Agrees with what depends_on_neoforge found in these same lists before the first mod was
    // read, so the loader does not change midway through the file.
    if (id == "neoforge") {
      mod.loader = LoaderKind::NeoForge;
      meta.loader = LoaderKind::NeoForge;
    }
    // Replaces the file's loaderVersion, which read_mods_toml put there first. A blank range
    // leaves that value in place.
    if ((id == "neoforge" || id == "forge") && !blank(dep.requirement)) mod.loader_requirement = dep.requirement;

    // Comes last because the move empties `dep`, whose requirement and side are used above. `id`
    // refers to the TOML node and not to `dep`.
    switch (kind) {
      case Kind::Incompatible: mod.incompatible.push_back(std::move(dep)); break;
      case Kind::Optional: mod.optional.push_back(std::move(dep)); break;
      case Kind::Required: mod.required.push_back(std::move(dep)); break;
    }
    return std::nullopt;
  }
};

}  // namespace

ModReadError toml_metadata_error(std::string_view file, std::string_view description) {
  return metadata_error(file, description);
}

ReadResult<ModMetadata> read_mods_toml(std::string_view source,
                                       const std::optional<std::string>& implementation_version, std::string_view file,
                                       bool neoforge_file) {
  Reader r{file, {}};
  if (blank(source)) return std::unexpected(r.error("file is empty"));
  toml::table root;
  // toml++ reports a syntax error by throwing; it is caught here so that callers see only a
  // ReadResult.
  try {
    root = toml::parse(source);
  } catch (const toml::parse_error& e) {
    return std::unexpected(toml_metadata_error(file, e.description()));
  }

  const std::string* mod_loader = string_at(root, "modLoader");
  const std::string* loader_version = string_at(root, "loaderVersion");
  const toml::array* mods = root.get("mods") ? root.get("mods")->as_array() : nullptr;
  if (!mods) return std::unexpected(r.error("missing [[mods]] array"));
  if (mods->empty()) return std::unexpected(r.error("[[mods]] array is empty"));

  // Holds pointers into `root`, which must therefore stay unchanged until the last list has been
  // used. A plain [dependencies.x] table is accepted as a list of one entry.
  DependencyLists lists;
  if (const toml::node* deps = root.get("dependencies")) {
    const toml::table* table = deps->as_table();
    if (!table) return std::unexpected(r.error("[dependencies] must be a table"));
    for (auto&& [key, value] : *table) {
      std::vector<const toml::node*> entries;
      if (const toml::array* a = value.as_array()) {
        for (const toml::node& e : *a) entries.push_back(&e);
      } else if (value.is_table()) {
        entries.push_back(&value);
      } else {
        return std::unexpected(r.error("dependencies." + std::string(key.str()) + " must be an array of tables"));
      }
      lists.emplace_back(std::string(key.str()), std::move(entries));
    }
  }

  r.meta.loader = neoforge_file || depends_on_neoforge(lists) ? LoaderKind::NeoForge : LoaderKind::Forge;
  const LoaderKind file_loader = r.meta.loader;
  // Warnings belong to mods and none exists yet, so the text waits here and is copied to each mod
  // in the loop.
  std::optional<std::string> file_warning;
  if (!mod_loader)
    file_warning = "mods.toml has no modLoader field";
  else if (!is_known_language_loader(*mod_loader))
    r.meta.notes.push_back("Uses custom language loader '" + *mod_loader + "'");

  std::vector<std::string> declared_ids;
  for (const toml::node& entry : *mods) {
    const toml::table* t = entry.as_table();
    if (!t) return std::unexpected(r.error("[[mods]] entry is not a table"));
    const std::string* id = string_at(*t, "modId");
    if (!id || blank(*id)) return std::unexpected(r.error("[[mods]] entry has no modId"));
    declared_ids.push_back(*id);

    ModInfo mod = new_mod_info({});
    mod.id = *id;
    mod.loader = file_loader;
    mod.metadata_file = std::string(file);
    if (loader_version) mod.loader_requirement = *loader_version;
    const std::string* display = string_at(*t, "displayName");
    mod.name = display ? *display : *id;
    if (file_warning) mod.warnings.push_back(*file_warning);
    // A version that is missing or not a string is passed on as empty and ends up as "unknown"
    // with a warning.
    const std::string* version = string_at(*t, "version");
    mod.version = resolve_version_placeholder(version ? text::trim(*version) : std::string_view(),
                                              implementation_version, mod.warnings);
    if (!follows_mod_id_rule(*id))
      mod.warnings.push_back("Mod ID '" + *id +
                             "' does not follow Forge's naming rules (lowercase letters, digits and underscores)");
    // The comparison is with an optional, so an absent or non-boolean value is not equal to true
    // and declares nothing.
    if (bool_at(*t, "clientSideOnly") == true)
      declare_side(r.meta, ModSide::ClientOnly, "mods.toml declares clientSideOnly = true");
    // The empty branch keeps MATCH_VERSION from being reported as unknown. Of the known values
    // only IGNORE_SERVER_VERSION declares a side; the other two leave a note for the reader of the
    // report.
    if (const std::string* test = string_at(*t, "displayTest")) {
      if (*test == "MATCH_VERSION") {
      } else if (*test == "NONE") {
        r.meta.notes.emplace_back("displayTest = \"NONE\": the mod performs its own server compatibility check");
      } else if (*test == "IGNORE_ALL_VERSION") {
        r.meta.notes.emplace_back(
            "displayTest = \"IGNORE_ALL_VERSION\": the mod may be absent on either side (often server-side or "
            "optional mods)");
      } else if (*test == "IGNORE_SERVER_VERSION") {
        declare_side(r.meta, ModSide::ClientOnly,
                     "mods.toml declares displayTest = \"IGNORE_SERVER_VERSION\" (the mod says it does not need to "
                     "be on the server)");
      } else {
        mod.warnings.push_back("Unknown displayTest value '" + *test + "'");
      }
    }
    // Keys must equal the mod id exactly, including letter case. One malformed entry fails the
    // whole file and not just its mod.
    for (const auto& [key, entries] : lists) {
      if (key != *id) continue;
      for (const toml::node* e : entries)
        if (auto err = r.read_dependency(*e, mod)) return std::unexpected(std::move(*err));
    }
    r.meta.mods.push_back(std::move(mod));
  }
  // front() exists here: an empty [[mods]] array was turned away above, and each pass of the loop
  // either added a mod or returned.
  for (const auto& [key, entries] : lists)
    if (std::find(declared_ids.begin(), declared_ids.end(), key) == declared_ids.end())
      r.meta.mods.front().warnings.push_back(
          "[[dependencies." + key +
          "]] refers to a mod ID that is not declared in [[mods]]; these dependencies are ignored by the loader");
  // The record is a member of `r` and not a local variable, so without the explicit move it would
  // be copied.
  return std::move(r.meta);
}

}  // namespace modcheck
