/*
 * Describes the Adoptium release records to the JSON codec, field by field, and decodes a release
 * list through them. The nesting runs from release to binary to package, where the download link
 * and checksum sit.
 */
#include "corvane/game/adoptium.hpp"

#include "platform/json/codec.hpp"

using namespace corvane::game;

template <>
struct platform::json::Record<AdoptiumPackage> {
  static constexpr std::string_view name = "AdoptiumPackage";
  // A package without either checksum field still decodes; link and name are required.
  static constexpr auto fields = std::tuple{
      field("link", &AdoptiumPackage::link),
      field("name", &AdoptiumPackage::name),
      field("checksum", &AdoptiumPackage::checksum).optional(),
      field("checksum_link", &AdoptiumPackage::checksum_link).optional(),
  };
};

template <>
struct platform::json::Record<AdoptiumBinary> {
  static constexpr std::string_view name = "AdoptiumBinary";
  static constexpr auto fields = std::tuple{field("package", &AdoptiumBinary::package)};
};

template <>
struct platform::json::Record<AdoptiumRelease> {
  static constexpr std::string_view name = "AdoptiumRelease";
  static constexpr auto fields = std::tuple{field("binary", &AdoptiumRelease::binary)};
};

namespace corvane::game {

// The text must be a JSON array of releases. The record descriptions have to stand above this
// call, because decode is instantiated here.
platform::Result<std::vector<AdoptiumRelease>> parse_adoptium_release_list(std::string_view text) {
  return platform::json::decode<std::vector<AdoptiumRelease>>(text);
}

}  // namespace corvane::game
