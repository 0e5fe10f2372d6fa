// The catalogue a pack comes from, carried by instances, pack descriptors
// and search hits. JSON: "curseForge" or "modrinth" (case-sensitive), also
// accepted as an object of one such key with a null value.
#pragma once

#include "platform/json/codec_fwd.hpp"

#include <string_view>

namespace tarnavel::app {

enum class PackSource { curse_forge, modrinth };

std::string_view pack_source_name(PackSource s);

}  // namespace tarnavel::app

TARNAVEL_JSON_DECLARE_CODEC(tarnavel::app::PackSource);
