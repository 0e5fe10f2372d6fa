/*
 * Gives a pack file its JSON form, with each side's need for it written as a word. The enum's
 * codec works through a table of names indexed by the enum's value, and the record's table uses
 * that codec for envClient and envServer.
 */
#include "app/args/pack_file.hpp"

#include "platform/json/json.hpp"

#include <array>

using tarnavel::app::args::EnvSupport;
using tarnavel::app::args::PackFile;

namespace {
// The order has to match EnvSupport, because position is the only link between a word and its
// value.
constexpr std::array<std::string_view, 3> kEnvNames = {"required", "optional", "unsupported"};
}

bool platform::json::Codec<EnvSupport>::decode(Decoder& d, EnvSupport& out) {
  std::size_t index = 0;
  // Reading "optional" sets index to 1, which casts to EnvSupport::optional. When the read fails,
  // out keeps its old value.
  if (!d.read_variant(index, kEnvNames.data(), kEnvNames.size())) return false;
  out = static_cast<EnvSupport>(index);
  return true;
}

void platform::json::Codec<EnvSupport>::write(Writer& w, const EnvSupport& v) {
  w.string(kEnvNames[static_cast<std::size_t>(v)]);
}

platform::json::Value platform::json::Codec<EnvSupport>::shape() { return enum_shape(kEnvNames); }

template <>
struct platform::json::Record<PackFile> {
  static constexpr std::string_view name = "PackFile";
  static constexpr auto fields = std::tuple{
      field("path", &PackFile::path),
      field("sha1", &PackFile::sha1).optional(),
      field("sha512", &PackFile::sha512).optional(),
      field("size", &PackFile::size),
      field("urls", &PackFile::urls),
      field("envClient", &PackFile::env_client),
      field("envServer", &PackFile::env_server),
      field("required", &PackFile::required),
      field("needsResolve", &PackFile::needs_resolve),
  };
};
TARNAVEL_JSON_RECORD_CODEC(PackFile)
TARNAVEL_JSON_RECORD_SHAPE(PackFile)
