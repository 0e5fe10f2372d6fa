/*
 * Converts PackSource to and from its JSON name, using one name array for decoding, writing and
 * the described shape.
 */
#include "app/pack_source.hpp"

#include "platform/json/json.hpp"

#include <array>

namespace {
// The order must follow the enumerators: index 0 is curse_forge and index 1 is modrinth, because
// both directions cast between index and enumerator.
constexpr std::array<std::string_view, 2> kNames = {"curseForge", "modrinth"};
}

namespace tarnavel::app {
std::string_view pack_source_name(PackSource s) { return kNames[static_cast<std::size_t>(s)]; }
}  // namespace tarnavel::app

bool platform::json::Codec<tarnavel::app::PackSource>::decode(Decoder& d, tarnavel::app::PackSource& out) {
  std::size_t index = 0;
  if (!d.read_variant(index, kNames.data(), kNames.size())) return false;
  out = static_cast<tarnavel::app::PackSource>(index);
  return true;
}

void platform::json::Codec<tarnavel::app::PackSource>::write(Writer& w, const tarnavel::app::PackSource& v) {
  w.string(tarnavel::app::pack_source_name(v));
}

platform::json::Value platform::json::Codec<tarnavel::app::PackSource>::shape() { return enum_shape(kNames); }
