// Asset records: the asset index of a game version, the optional custom
// asset list, and AssetItem, one file that game preparation places on disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "corvane/game/ordered_map.hpp"
#include "platform/error/error.hpp"
#include "platform/json/codec_fwd.hpp"

namespace platform::json {
class Decoder;
class Writer;
}  // namespace platform::json

namespace corvane::game {

struct AssetObject {
  std::string hash;
  std::uint64_t size = 0;
  friend bool operator==(const AssetObject&, const AssetObject&) = default;
};

struct AssetIndexData {
  // Asset name (a relative path) to its object; a repeated name keeps the
  // later object.
  OrderedMap<AssetObject> objects;
  friend bool operator==(const AssetIndexData&, const AssetIndexData&) = default;
};

struct CustomAssetItem {
  std::string path;
  std::string hash;
  std::uint64_t size = 0;
  std::string url;
  friend bool operator==(const CustomAssetItem&, const CustomAssetItem&) = default;
};

// A file to download (an asset, or a native-library archive).
struct DownloadFile {
  std::string path;
  std::string sha1;
  std::uint64_t size = 0;
  std::string url;
  friend bool operator==(const DownloadFile&, const DownloadFile&) = default;
};

// A file given by its complete text.
struct TextFile {
  std::string path;
  std::string content;
  friend bool operator==(const TextFile&, const TextFile&) = default;
};

// One file to place on disk; the "kind" tag is "cFile", "asset" or
// "nativeAsset" in that order of variants.
struct AssetItem {
  enum class Kind { c_file, asset, native_asset };

  static AssetItem c_file(TextFile f) { return AssetItem{std::move(f)}; }
  static AssetItem asset(DownloadFile f) { return AssetItem{Asset{std::move(f)}}; }
  static AssetItem native_asset(DownloadFile f) { return AssetItem{Native{std::move(f)}}; }

  Kind kind() const { return static_cast<Kind>(v.index()); }
  const std::string& path() const;
  // The text file, or the download of an asset or native asset.
  const TextFile* if_c_file() const { return std::get_if<TextFile>(&v); }
  const DownloadFile* if_download() const;

  struct Asset {
    DownloadFile file;
    friend bool operator==(const Asset&, const Asset&) = default;
  };
  struct Native {
    DownloadFile file;
    friend bool operator==(const Native&, const Native&) = default;
  };
  std::variant<TextFile, Asset, Native> v;
  friend bool operator==(const AssetItem&, const AssetItem&) = default;
};

// The tag text of a kind: "cFile", "asset" or "nativeAsset".
std::string_view asset_item_tag(AssetItem::Kind kind);

platform::Result<AssetIndexData> parse_asset_index_data(std::string_view text);
platform::Result<std::vector<CustomAssetItem>> parse_custom_asset_item_list(std::string_view text);

// One AssetItem at the decoder's position ("kind" may stand anywhere in the
// object, or first in the array form).
bool deserialize_asset_item(platform::json::Decoder& d, AssetItem& out);
// One AssetItem as an object at the writer's position: "kind" first, then the
// variant's fields in order.
void write_asset_item(platform::json::Writer& w, const AssetItem& item);

}  // namespace corvane::game

TARNAVEL_JSON_DECLARE_CODEC(corvane::game::AssetItem);
