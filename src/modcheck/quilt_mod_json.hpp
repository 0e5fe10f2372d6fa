// The reader of quilt.mod.json.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "modcheck/records.hpp"

namespace platform::json {
class Value;
}

namespace modcheck {

// One metadata record holding one mod; errors name "quilt.mod.json".
ReadResult<ModMetadata> read_quilt_mod_json(std::string_view text,
                                            const std::optional<std::string>& implementation_version);

// `quilt_loader.depends` (key "depends") or `.breaks` (key "breaks") into the mod.
std::optional<ModReadError> read_quilt_dependencies(const platform::json::Value* value, std::string_view key,
                                                    ModInfo& mod, bool breaks);

}  // namespace modcheck
