// The readers of fabric.mod.json and quilt.mod.json.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modcheck/records.hpp"

namespace platform::json {
class Value;
class Object;
}  // namespace platform::json

namespace modcheck {

// One metadata record holding one mod; errors name "fabric.mod.json".
ReadResult<ModMetadata> read_fabric_mod_json(std::string_view text,
                                             const std::optional<std::string>& implementation_version);

// `depends` (mandatory), `recommends` or `suggests` into the mod.
std::optional<ModReadError> read_fabric_dependencies(const platform::json::Value* value, std::string_view key,
                                                     bool mandatory, ModInfo& mod);
// `breaks` or `conflicts` into the mod's incompatibilities.
std::optional<ModReadError> read_fabric_conflicts(const platform::json::Value* value, std::string_view key,
                                                  ModInfo& mod);

// The predicates of one dependency value: a string, or the strings of an
// array; nullopt for any other value.
std::optional<std::vector<std::string>> dependency_value_strings(const platform::json::Value& value);

// The predicates joined with " || ", or "*" for none.
std::string joined_predicates(const std::vector<std::string>& predicates);

// The object's keys in its order.
std::vector<std::string> collect_map_keys(const platform::json::Object& object);

}  // namespace modcheck
