// The reader of Forge and NeoForge metadata: META-INF/mods.toml and
// META-INF/neoforge.mods.toml.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "modcheck/records.hpp"

namespace modcheck {

// Reads the file's text (byte-order mark already dropped) into one metadata
// record with a mod per [[mods]] entry. Odd values become notes and warnings;
// only a file from which no mod can be built fails, with InvalidMetadata
// naming `file`.
ReadResult<ModMetadata> read_mods_toml(std::string_view text, const std::optional<std::string>& implementation_version,
                                       std::string_view file, bool neoforge_file);

// InvalidMetadata for `file` whose message is the TOML reader's description.
ModReadError toml_metadata_error(std::string_view file, std::string_view description);

}  // namespace modcheck
