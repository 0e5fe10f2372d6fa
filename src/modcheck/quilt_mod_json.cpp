/*
 * Turns the text of a quilt.mod.json into one metadata record holding a single mod. Reading starts
 * with what it cannot do without, namely parsable JSON, an object at the root and a quilt_loader
 * object with a non-blank string id, and then takes the softer fields, whose odd values become
 * warnings or are skipped. Dependencies come last: one routine runs over `depends` and then over
 * `breaks`, filling the mod's lists and warnings. Its first error abandons the whole record, so
 * the mod enters the record only after both runs succeed.
 */
#include "modcheck/quilt_mod_json.hpp"

#include "modcheck/fabric_mod_json.hpp"
#include "modcheck/jar.hpp"
#include "modcheck/version.hpp"
#include "platform/json/json.hpp"
#include "platform/text/join.hpp"
#include "platform/text/whitespace.hpp"

namespace modcheck {

namespace json = platform::json;
namespace text = platform::text;

namespace {

constexpr std::string_view kQuiltFile = "quilt.mod.json";

ModReadError quilt_error(std::string message) { return metadata_error(kQuiltFile, message); }

struct VersionList {
  std::vector<std::string> predicates;
  bool every = false;  // taken from `all`: each predicate must hold
};

// The predicates of `versions`: a string or an array, or an object whose
// `any` (else `all`) holds one; "*" when none of them gives a list. Nullopt
// for a value of another type.
std::optional<VersionList> version_list(const json::Value* versions) {
  if (!versions) return VersionList{{"*"}};
  if (const json::Object* o = versions->if_object()) {
    // `any` is tried first and wins when both keys are usable; a key whose value is no list falls
    // through to the next. For example {"all": [">=1.0", "<2.0"]} gives two predicates with
    // `every` set, and an object with neither key gives "*".
    for (std::string_view key : {"any", "all"})
      if (const json::Value* v = o->find(key))
        if (auto list = dependency_value_strings(*v)) return VersionList{std::move(*list), key == "all"};
    return VersionList{{"*"}};
  }
  // A bad type directly under `versions` is reported to the caller as an error, unlike a bad value
  // inside the object form, which ends as "*".
  auto list = dependency_value_strings(*versions);
  if (!list) return std::nullopt;
  return VersionList{std::move(*list)};
}

// The members of an `all` list that parse; all of them when none does, so
// that the game's row still shows what could not be read.
std::vector<std::string> parsable_members(const std::vector<std::string>& predicates) {
  std::vector<std::string> out;
  for (const auto& p : predicates)
    if (parse_version_predicate(p)) out.push_back(p);
  return out.empty() ? predicates : out;
}

}  // namespace

// Appends entry by entry, so after an error the mod still holds the entries before the bad one and
// the caller has to discard it. An absent value means no dependencies. `key` serves only the
// messages; `breaks` decides which list is filled.
std::optional<ModReadError> read_quilt_dependencies(const json::Value* value, std::string_view key, ModInfo& mod,
                                                    bool breaks) {
  if (!value) return std::nullopt;
  const json::Array* entries = value->if_array();
  if (!entries) return quilt_error("\"quilt_loader." + std::string(key) + "\" must be an array");
  for (const json::Value& entry : *entries) {
    std::string id;
    // A bare string entry names no versions and keeps this "*".
    VersionList versions{{"*"}};
    bool optional = false;
    if (const std::string* s = entry.if_string()) {
      id = *s;
    } else if (const json::Object* o = entry.if_object()) {
      const json::Value* id_value = o->find("id");
      if (!id_value || !id_value->is_string())
        return quilt_error("entry in \"" + std::string(key) + "\" has no \"id\"");
      id = *id_value->if_string();
      auto list = version_list(o->find("versions"));
      if (!list) return quilt_error("\"" + std::string(key) + "\".\"" + id + "\".versions has an invalid type");
      versions = std::move(*list);
      const json::Value* opt = o->find("optional");
      // Only a boolean true makes the dependency optional; a value of another type leaves it
      // mandatory.
      optional = opt && opt->if_bool() && *opt->if_bool();
    } else {
      return quilt_error("entry in \"" + std::string(key) + "\" must be a string or object");
    }
    // Only the part after the last colon is kept, so "org.example:my_lib" becomes "my_lib"; an id
    // without a colon is used whole.
    std::size_t colon = id.rfind(':');
    std::string dep_id = colon == std::string::npos ? id : id.substr(colon + 1);
    const std::vector<std::string>& predicates = versions.predicates;
    // The parse is run for its errors alone. Predicates that fail it are still stored in the
    // dependency below, each failure adding a warning.
    for (const auto& message : parse_predicate_list(predicates, versions.every).errors)
      mod.warnings.push_back("Dependency '" + dep_id + "': " + message);
    // With `all` and {">=1.0", "<2.0"} the requirement reads ">=1.0 <2.0", while the separate
    // predicates are kept next to it for judging one by one.
    ModDependency dep;
    dep.mod_id = dep_id;
    // Members that must all hold read as one range, blank between them, as
    // the game's row reads them.
    dep.requirement = versions.every && !predicates.empty() ? platform::text::join(predicates, " ")
                                                            : joined_predicates(predicates);
    dep.predicates = predicates;
    dep.every_predicate = versions.every;
    dep.mandatory = !optional;
    // Leaving here keeps a `breaks` entry on the game or the loader out of the requirements below,
    // where it would turn from a forbidden version into a demanded one.
    if (breaks) {
      dep.note = "breaks";
      mod.incompatible.push_back(std::move(dep));
      continue;
    }
    // Game versions are judged one declared text at a time, any one
    // accepting; an `all` list becomes one predicate whose terms must all
    // hold. As in the dependency check, a member that does not parse has
    // its own warning above and the others still decide.
    if (dep_id == "minecraft" && versions.every && !predicates.empty())
      mod.minecraft_requirements.push_back(platform::text::join(parsable_members(predicates), " "));
    else if (dep_id == "minecraft")
      mod.minecraft_requirements.insert(mod.minecraft_requirements.end(), predicates.begin(), predicates.end());
    // A later entry for either id replaces an earlier one, and optional entries count too. The
    // copy must be taken before `dep` is moved away below.
    if (dep_id == "quilt_loader" || dep_id == "fabricloader") mod.loader_requirement = dep.requirement;
    (optional ? mod.optional : mod.required).push_back(std::move(dep));
  }
  return std::nullopt;
}

ReadResult<ModMetadata> read_quilt_mod_json(std::string_view source,
                                            const std::optional<std::string>& implementation_version) {
  // Tested before parsing so that a blank file gets this message instead of a JSON syntax error.
  if (text::trim(source).empty()) return std::unexpected(quilt_error("file is empty"));
  auto parsed = json::parse(source);
  if (!parsed) return std::unexpected(json_metadata_error(kQuiltFile, parsed.error()));
  json::Value root = std::move(*parsed);
  // Sorting comes before the first lookup because the pointers taken below point into `root`, and
  // reordering its members could leave them on other values.
  root.sort_keys_recursive();
  if (!root.is_object()) return std::unexpected(quilt_error("root is not a JSON object"));
  const json::Value* loader = root.find("quilt_loader");
  if (!loader || !loader->is_object()) return std::unexpected(quilt_error("missing \"quilt_loader\" object"));
  const json::Value* id = loader->find("id");
  if (!id || !id->is_string() || text::trim(*id->if_string()).empty())
    return std::unexpected(quilt_error("missing \"quilt_loader.id\""));

  ModMetadata meta;
  meta.loader = LoaderKind::Quilt;
  // The path is not known here, so it starts empty; read_mod_loader_metadata sets path and file
  // name once the record is returned.
  ModInfo mod = new_mod_info({});
  // Stored as declared: trimming served only the blank test above.
  mod.id = *id->if_string();
  mod.loader = LoaderKind::Quilt;
  mod.metadata_file = std::string(kQuiltFile);
  const json::Value* metadata = loader->find("metadata");
  const json::Value* name = metadata ? metadata->find("name") : nullptr;
  // Replaces the name new_mod_info derived from the empty path, so a mod without a string name
  // shows its id.
  mod.name = name && name->is_string() ? *name->if_string() : mod.id;

  const json::Value* version = loader->find("version");
  // A missing or non-string version becomes empty text, and resolve_version_placeholder settles
  // what the mod carries.
  std::string_view declared = version && version->is_string() ? text::trim(*version->if_string()) : "";
  mod.version = resolve_version_placeholder(declared, implementation_version, mod.warnings);

  // Only the integer 1 passes without a warning; the string "1" gets one. Reading goes on in
  // either case.
  const json::Value* schema = root.find("schema_version");
  if (!schema)
    mod.warnings.emplace_back("quilt.mod.json has no schema_version");
  else if (!(schema->is_integer() && schema->as_u64() == 1u))
    mod.warnings.push_back("Unexpected schema_version " + json::write(*schema));

  const json::Value* minecraft = root.find("minecraft");
  // With no environment, or one that is not recognised, no side is declared. side_reason then
  // stays empty and detect_mod_side judges by entrypoints and classes instead.
  if (const json::Value* env = minecraft ? minecraft->find("environment") : nullptr) {
    if (const std::string* s = env->if_string()) {
      if (*s == "client")
        declare_side(meta, ModSide::ClientOnly, "quilt.mod.json declares minecraft.environment = \"client\"");
      else if (*s == "dedicated_server")
        declare_side(meta, ModSide::ServerOnly, "quilt.mod.json declares minecraft.environment = \"dedicated_server\"");
      else if (*s == "*")
        declare_side(meta, ModSide::Both, "quilt.mod.json explicitly declares minecraft.environment = \"*\"");
      else
        mod.warnings.push_back("Unknown environment value \"" + *s + "\"");
    } else {
      mod.warnings.push_back("minecraft.environment should be a string, found " + json::write(*env));
    }
  }

  // Only the key names matter here: detect_mod_side compares them with "main", "client" and the
  // like.
  if (const json::Value* entrypoints = loader->find("entrypoints")) {
    if (const json::Object* o = entrypoints->if_object())
      meta.entrypoints = collect_map_keys(*o);
    else
      mod.warnings.emplace_back("\"entrypoints\" should be an object");
  }
  if (const json::Value* provides = loader->find("provides"); provides && provides->is_array())
    for (const auto& e : *provides->if_array()) {
      // An entry may be a plain id or an object with a string "id"; other shapes are skipped
      // without a warning.
      if (const std::string* s = e.if_string())
        mod.provides.push_back(*s);
      else if (const json::Value* pid = e.find("id"); pid && pid->is_string())
        mod.provides.push_back(*pid->if_string());
    }
  // These entries tell detect_mod_side which nested JARs to look for; those that are not strings
  // are skipped.
  if (const json::Value* jars = loader->find("jars"); jars && jars->is_array())
    for (const auto& e : *jars->if_array())
      if (const std::string* s = e.if_string()) meta.jars.push_back(*s);

  if (auto e = read_quilt_dependencies(loader->find("depends"), "depends", mod, false)) return std::unexpected(*e);
  if (auto e = read_quilt_dependencies(loader->find("breaks"), "breaks", mod, true)) return std::unexpected(*e);
  meta.mods.push_back(std::move(mod));
  return meta;
}

}  // namespace modcheck
