/*
 * Turns the text of a Fabric metadata file into one ModMetadata record that holds a single
 * ModInfo. Blank text, broken JSON, a root that is no object, a missing id or a malformed
 * dependency map ends the read with an error, while lesser oddities mostly become warnings on the
 * mod. The main reader fills the plain fields first, then passes the same ModInfo to the two
 * dependency readers, which append to its lists. The mod moves into the record only after the last
 * of them has succeeded, so a caller gets a complete record or an error.
 */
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

constexpr std::string_view kFile = "fabric.mod.json";

ModReadError error(std::string message) { return metadata_error(kFile, message); }

}  // namespace

std::string joined_predicates(const std::vector<std::string>& predicates) {
  return predicates.empty() ? "*" : platform::text::join(predicates, " || ");
}

// Array elements that are not strings are dropped without failing the value: [">=1", 5] gives one
// predicate, and [] or [5] gives an empty list, which joined_predicates then shows as "*".
std::optional<std::vector<std::string>> dependency_value_strings(const json::Value& value) {
  if (const std::string* s = value.if_string()) return std::vector<std::string>{*s};
  const json::Array* a = value.if_array();
  if (!a) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : *a)
    if (const std::string* s = e.if_string()) out.push_back(*s);
  return out;
}

std::vector<std::string> collect_map_keys(const json::Object& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object) out.push_back(key);
  return out;
}

// A missing key is a success that changes nothing. On a malformed entry the ones read before it
// are already in `mod`, so the caller must drop the mod when an error comes back.
std::optional<ModReadError> read_fabric_dependencies(const json::Value* value, std::string_view key, bool mandatory,
                                                     ModInfo& mod) {
  if (!value) return std::nullopt;
  const json::Object* object = value->if_object();
  if (!object) return error("\"" + std::string(key) + "\" must be an object");
  for (const auto& [id, v] : *object) {
    auto predicates = dependency_value_strings(v);
    if (!predicates) return error("\"" + std::string(key) + "\".\"" + id + "\" must be a string or array of strings");
    // The parse serves only to collect messages. A predicate that does not parse still goes into
    // the dependency as written, with a warning beside it.
    for (const auto& message : parse_predicate_list(*predicates, false).errors)
      mod.warnings.push_back("Dependency '" + id + "': " + message);
    ModDependency dep;
    dep.mod_id = id;
    dep.requirement = joined_predicates(*predicates);
    dep.predicates = *predicates;
    dep.mandatory = mandatory;
    if (key == "recommends")
      dep.note = "recommended";
    else if (key == "suggests")
      dep.note = "suggested";
    // All three dependency kinds reach this, and the last one read wins: a loader entry under
    // "suggests" replaces the one from "depends".
    if (id == "fabricloader" || id == "fabric-loader") mod.loader_requirement = dep.requirement;
    // Predicates are added one by one rather than joined, and they accumulate over all three
    // kinds. The entry still goes into the dependency lists below as well.
    if (id == "minecraft")
      mod.minecraft_requirements.insert(mod.minecraft_requirements.end(), predicates->begin(), predicates->end());
    (mandatory ? mod.required : mod.optional).push_back(std::move(dep));
  }
  return std::nullopt;
}

// Both keys feed the same `incompatible` list, so the note is what tells a hard "breaks" from a
// soft "conflicts" afterwards. The predicates are stored without being parsed here.
std::optional<ModReadError> read_fabric_conflicts(const json::Value* value, std::string_view key, ModInfo& mod) {
  if (!value) return std::nullopt;
  const json::Object* object = value->if_object();
  if (!object) return error("\"" + std::string(key) + "\" must be an object");
  for (const auto& [id, v] : *object) {
    auto predicates = dependency_value_strings(v);
    if (!predicates) return error("\"" + std::string(key) + "\".\"" + id + "\" must be a string or array of strings");
    ModDependency dep;
    dep.mod_id = id;
    dep.requirement = joined_predicates(*predicates);
    dep.predicates = std::move(*predicates);
    dep.note = key == "breaks" ? "breaks" : "conflicts (soft)";
    mod.incompatible.push_back(std::move(dep));
  }
  return std::nullopt;
}

ReadResult<ModMetadata> read_fabric_mod_json(std::string_view source,
                                             const std::optional<std::string>& implementation_version) {
  if (text::trim(source).empty()) return std::unexpected(error("file is empty"));
  auto parsed = json::parse(source);
  if (!parsed) return std::unexpected(json_metadata_error(kFile, parsed.error()));
  json::Value root = std::move(*parsed);
  // The loops over dependencies and entrypoints follow the object's order, so sorting first makes
  // the lists and warnings independent of the order used in the file.
  root.sort_keys_recursive();
  if (!root.is_object()) return std::unexpected(error("root is not a JSON object"));
  const json::Value* id = root.find("id");
  // The trim serves only the blank test; the id is stored exactly as written.
  if (!id || !id->is_string() || text::trim(*id->if_string()).empty()) return std::unexpected(error("missing \"id\""));

  ModMetadata meta;
  meta.loader = LoaderKind::Fabric;
  ModInfo mod = new_mod_info({});
  mod.id = *id->if_string();
  mod.loader = LoaderKind::Fabric;
  mod.metadata_file = std::string(kFile);
  const json::Value* name = root.find("name");
  mod.name = name && name->is_string() ? *name->if_string() : mod.id;

  // Only the integer 1 passes quietly. A 2 or a quoted "1" gives a warning and the read goes on.
  const json::Value* schema = root.find("schemaVersion");
  if (!schema)
    mod.warnings.emplace_back("fabric.mod.json has no schemaVersion (legacy format)");
  else if (!(schema->is_integer() && schema->as_u64() == 1u))
    mod.warnings.push_back("Unexpected schemaVersion " + json::write(*schema));

  // Stays empty when there is no "version", which resolve_version_placeholder turns into "unknown"
  // with a warning. A value of another type is used as its JSON text, so the number 2 becomes
  // version "2".
  std::string declared;
  if (const json::Value* version = root.find("version")) {
    if (const std::string* s = version->if_string()) {
      declared = std::string(text::trim(*s));
    } else {
      declared = json::write(*version);
      mod.warnings.push_back("\"version\" should be a string, found " + declared);
    }
  }
  mod.version = resolve_version_placeholder(declared, implementation_version, mod.warnings);

  // A missing "environment" declares no side at all, which is kept apart from "*", an explicit
  // statement that both sides are meant.
  if (const json::Value* env = root.find("environment")) {
    if (const std::string* s = env->if_string()) {
      if (*s == "client")
        declare_side(meta, ModSide::ClientOnly, "fabric.mod.json declares \"environment\": \"client\"");
      else if (*s == "server")
        declare_side(meta, ModSide::ServerOnly, "fabric.mod.json declares \"environment\": \"server\"");
      else if (*s == "*")
        declare_side(meta, ModSide::Both, "fabric.mod.json explicitly declares \"environment\": \"*\" (both sides)");
      else
        mod.warnings.push_back("Unknown environment value \"" + *s + "\"");
    } else {
      mod.warnings.push_back("\"environment\" should be a string, found " + json::write(*env));
    }
  }

  if (const json::Value* entrypoints = root.find("entrypoints")) {
    if (const json::Object* o = entrypoints->if_object())
      meta.entrypoints = collect_map_keys(*o);
    else
      mod.warnings.emplace_back("\"entrypoints\" should be an object");
  }
  if (const json::Value* provides = root.find("provides")) {
    if (const json::Array* a = provides->if_array()) {
      for (const auto& e : *a)
        if (const std::string* s = e.if_string()) mod.provides.push_back(*s);
    } else {
      mod.warnings.emplace_back("\"provides\" should be an array");
    }
  }
  // Paths of nested JARs named by the mod. Another type of value, or an element without a string
  // "file", is passed over without a warning.
  if (const json::Value* jars = root.find("jars"); jars && jars->is_array())
    for (const auto& e : *jars->if_array())
      if (const json::Value* f = e.find("file"); f && f->is_string()) meta.jars.push_back(*f->if_string());

  // The order matters: it sets the order of the Minecraft requirements and decides which loader
  // requirement is left standing.
  if (auto e = read_fabric_dependencies(root.find("depends"), "depends", true, mod)) return std::unexpected(*e);
  if (auto e = read_fabric_dependencies(root.find("recommends"), "recommends", false, mod)) return std::unexpected(*e);
  if (auto e = read_fabric_dependencies(root.find("suggests"), "suggests", false, mod)) return std::unexpected(*e);
  if (auto e = read_fabric_conflicts(root.find("breaks"), "breaks", mod)) return std::unexpected(*e);
  if (auto e = read_fabric_conflicts(root.find("conflicts"), "conflicts", mod)) return std::unexpected(*e);
  meta.mods.push_back(std::move(mod));
  return meta;
}

}  // namespace modcheck
