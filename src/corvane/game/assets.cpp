/*
 * Turns JSON into asset records and writes AssetItem back. AssetItem is handled by hand, because
 * its fields depend on the "kind" tag: deserialize_asset_item picks the object or array reader
 * from the first character, and both readers gather plain values before they interpret them. Once
 * the tag is known, the values go through fill into a Fields scratch record, and build moves that
 * record into the matching variant. The two readers share one numbering of fields and one of tags,
 * so the tables and index functions must change together. The other records are described by field
 * tables that the parse functions at the end rely on.
 */
#include "corvane/game/assets.hpp"

#include <array>
#include <optional>
#include <utility>

#include "corvane/game/codec_support.hpp"

namespace corvane::game {
namespace {

using platform::json::Decoder;
using platform::json::Value;
using platform::json::Writer;

// The position of a tag here is also the AssetItem::Kind value, the index in the item's
// std::variant and the index into kNames in decode_array. Reordering one of them alone would pair
// tags with the wrong variant.
constexpr std::array<std::string_view, 3> kTags{"cFile", "asset", "nativeAsset"};
constexpr std::string_view kExpected = "internally tagged enum AssetItem";

// How a collected value is named in "invalid type" messages.
std::string describe(const Value& v) {
  platform::json::Number n;
  switch (v.kind()) {
    case Value::Kind::null: return "null";
    case Value::Kind::boolean: return *v.if_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::u64:
      n.kind = platform::json::Number::Kind::u64;
      n.u = *v.as_u64();
      return platform::json::describe_number(n);
    case Value::Kind::i64:
      n.kind = platform::json::Number::Kind::i64;
      n.i = *v.as_i64();
      return platform::json::describe_number(n);
    case Value::Kind::f64:
      n.kind = platform::json::Number::Kind::f64;
      n.f = *v.as_f64();
      return platform::json::describe_number(n);
    case Value::Kind::string: {
      std::string out = "string ";
      platform::json::append_quoted(out, *v.if_string());
      return out;
    }
    case Value::Kind::array: return "sequence";
    case Value::Kind::object: return "map";
  }
  return "value";
}

// The variant's fields as they are filled from collected values.
struct Fields {
  bool text;  // cFile: path, content; otherwise path, sha1, size, url
  // An empty slot means the field has not been seen, which is how repeated and missing fields are
  // told apart from present ones.
  std::optional<std::string> path, sha1, url, content;
  std::optional<std::uint64_t> size;
};

// Fills one field from a collected value; the message on failure.
std::optional<std::string> take_string(std::optional<std::string>& slot, Value& v) {
  // A null is refused like every other non-string, and the slot then stays empty.
  if (!v.is_string()) return "invalid type: " + describe(v) + ", expected a string";
  slot = std::move(*v.if_string());
  return std::nullopt;
}

// When as_u64 yields nothing, an i64 is reported as a wrong value, since it is still an integer,
// and other kinds as a wrong type.
std::optional<std::string> take_size(std::optional<std::uint64_t>& slot, const Value& v) {
  if (auto u = v.as_u64()) {
    slot = *u;
    return std::nullopt;
  }
  if (v.kind() == Value::Kind::i64) return "invalid value: " + describe(v) + ", expected u64";
  return "invalid type: " + describe(v) + ", expected u64";
}

// The field of `key` in the variant, by position in the variant's field order
// (cFile: path 0, content 1; downloads: path 0, sha1 1, size 2, url 3).
int field_index(const Fields& f, std::string_view key) {
  // The result is -1 for a key the variant does not have: "content" under the tag "asset", or
  // "sha1" under "cFile".
  if (key == "path") return 0;
  if (f.text) return key == "content" ? 1 : -1;
  if (key == "sha1") return 1;
  if (key == "size") return 2;
  if (key == "url") return 3;
  return -1;
}

// Expects an index that is valid for the variant. The last branch of each layout takes whatever is
// left, so -1 would be read as "content" or "url" and has to be sorted out by the caller.
bool filled(const Fields& f, int index) {
  if (index == 0) return f.path.has_value();
  if (f.text) return f.content.has_value();
  return index == 1 ? f.sha1.has_value() : index == 2 ? f.size.has_value() : f.url.has_value();
}

// Uses the numbering of field_index. Strings are moved out of `v`, so a collected value can be
// used only once.
std::optional<std::string> fill(Fields& f, int index, Value& v) {
  if (index == 0) return take_string(f.path, v);
  if (f.text) return take_string(f.content, v);
  if (index == 1) return take_string(f.sha1, v);
  if (index == 2) return take_size(f.size, v);
  return take_string(f.url, v);
}

// The order in both tables must match field_index: decode_object looks up the name of a missing
// field here by its index, and the sizes give the number of values the array form needs.
constexpr std::array<std::string_view, 2> kTextKeys{"path", "content"};
constexpr std::array<std::string_view, 4> kDownloadKeys{"path", "sha1", "size", "url"};

// Every field of the variant must be filled before this call, because the optionals are
// dereferenced without a check. Tag 0 leaves through the text branch, so only 1 and 2 reach the
// last line.
AssetItem build(std::size_t tag, Fields& f) {
  if (f.text) return AssetItem::c_file(TextFile{std::move(*f.path), std::move(*f.content)});
  DownloadFile file{std::move(*f.path), std::move(*f.sha1), *f.size, std::move(*f.url)};
  return tag == 1 ? AssetItem::asset(std::move(file)) : AssetItem::native_asset(std::move(file));
}

// The tag value: a string naming one of the three variants.
bool read_tag(Decoder& d, std::size_t& tag) {
  if (d.peek() != '"') return d.invalid_type("variant identifier");
  return d.read_variant(tag, kTags.data(), kTags.size());
}

// The tag may come after the fields it gives meaning to, so values are kept until the object ends.
// In {"size": 5, "kind": "asset", ...} the 5 is stored first and becomes the size only after the
// tag is known. `out` is assigned only on success.
bool decode_object(Decoder& d, AssetItem& out) {
  if (!d.begin_map(kExpected)) return false;
  std::optional<std::size_t> tag;
  std::vector<std::pair<std::string, Value>> collected;
  bool ok = true;
  for (;;) {
    std::string_view key;
    bool more = false;
    if (!d.next_key(key, more)) {
      ok = false;
      break;
    }
    if (!more) break;
    if (key == "kind") {
      // A second "kind" fails at its key, before its value is read.
      if (tag) {
        d.fail("duplicate field `kind`");
        ok = false;
        break;
      }
      std::size_t t = 0;
      if (!d.colon() || !read_tag(d, t)) {
        ok = false;
        break;
      }
      tag = t;
      continue;
    }
    // `key` is only a view, so its text is copied before the decoder moves on to the value.
    std::string owned(key);
    Value v;
    if (!d.colon() || !d.read_value(v)) {
      ok = false;
      break;
    }
    collected.emplace_back(std::move(owned), std::move(v));
  }
  // end_map comes first in the condition so that it also runs after a failed loop, with `ok`
  // telling it which case it is.
  if (!d.end_map(ok) || !ok) return false;
  if (!tag) {
    d.fail("missing field `kind`");
    return false;
  }
  Fields f{*tag == 0, {}, {}, {}, {}, {}};
  for (auto& [key, value] : collected) {
    int index = field_index(f, key);
    // Keys unknown to the variant are skipped, even when repeated. A repeated known key is an
    // error, and it must be caught before fill overwrites the slot.
    if (index < 0) continue;
    if (filled(f, index)) {
      d.fail("duplicate field `" + key + "`");
      return false;
    }
    if (auto message = fill(f, index, value)) {
      d.fail(std::move(*message));
      return false;
    }
  }
  const std::size_t count = f.text ? kTextKeys.size() : kDownloadKeys.size();
  // Goes in table order, so an asset with only a path is reported as missing "sha1". Passing this
  // loop is what makes the dereferences in build valid.
  for (std::size_t i = 0; i < count; ++i) {
    if (!filled(f, static_cast<int>(i))) {
      d.fail("missing field `" + std::string(f.text ? kTextKeys[i] : kDownloadKeys[i]) + "`");
      return false;
    }
  }
  out = build(*tag, f);
  return true;
}

// The array form is the tag followed by the variant's fields by position, as in ["cFile", "a.txt",
// "hi"].
bool decode_array(Decoder& d, AssetItem& out) {
  if (!d.begin_seq(kExpected)) return false;
  bool more = false;
  bool ok = d.next_element(more);
  std::optional<std::size_t> tag;
  std::vector<Value> rest;
  // An empty array has no tag. Clearing `ok` skips the loop below but still lets end_seq run.
  if (ok && !more) {
    d.fail_later("missing field `kind`");
    ok = false;
  }
  if (ok) {
    std::size_t t = 0;
    ok = read_tag(d, t);
    if (ok) tag = t;
  }
  while (ok) {
    if (!d.next_element(more)) {
      ok = false;
      break;
    }
    if (!more) break;
    Value v;
    if (!d.read_value(v)) {
      ok = false;
      break;
    }
    rest.push_back(std::move(v));
  }
  // Past this line the tag is set, since each path that leaves it empty has cleared `ok`.
  if (!d.end_seq(ok) || !ok) return false;
  Fields f{*tag == 0, {}, {}, {}, {}, {}};
  const std::size_t count = f.text ? kTextKeys.size() : kDownloadKeys.size();
  // The count leaves out the tag: ["asset", "p", "s"] has 2 values where 4 are needed. Unlike the
  // object form, which ignores unknown keys, surplus values are refused too.
  if (rest.size() < count) {
    static constexpr std::string_view kNames[] = {"AssetItem::CFile", "AssetItem::Asset", "AssetItem::NativeAsset"};
    d.fail("invalid length " + std::to_string(rest.size()) + ", expected struct variant " + std::string(kNames[*tag]) +
           " with " + std::to_string(count) + " elements");
    return false;
  }
  if (rest.size() > count) {
    d.fail("invalid length " + std::to_string(rest.size()) + ", expected " + std::to_string(count) +
           " elements in sequence");
    return false;
  }
  // The position is the field index, so with the exact length checked no field can be missing or
  // repeated.
  for (std::size_t i = 0; i < count; ++i) {
    if (auto message = fill(f, static_cast<int>(i), rest[i])) {
      d.fail(std::move(*message));
      return false;
    }
  }
  out = build(*tag, f);
  return true;
}

}  // namespace

// An item that is not a text file holds one of the two download variants, so if_download is not
// null here. The reference points into the item.
const std::string& AssetItem::path() const {
  if (const TextFile* t = if_c_file()) return t->path;
  return if_download()->path;
}

// Asset and Native wrap the same record and differ only in type, which keeps the two kinds apart
// in the variant.
const DownloadFile* AssetItem::if_download() const {
  if (auto* a = std::get_if<Asset>(&v)) return &a->file;
  if (auto* n = std::get_if<Native>(&v)) return &n->file;
  return nullptr;
}

std::string_view asset_item_tag(AssetItem::Kind kind) { return kTags[static_cast<std::size_t>(kind)]; }

bool deserialize_asset_item(Decoder& d, AssetItem& out) {
  int c = d.peek();
  if (c == '{') return decode_object(d, out);
  if (c == '[') return decode_array(d, out);
  return d.invalid_type(kExpected);
}

// Writes the object form even for an item that was read from an array.
void write_asset_item(Writer& w, const AssetItem& item) {
  w.begin_object();
  w.key("kind");
  w.string(asset_item_tag(item.kind()));
  w.key("path");
  w.string(item.path());
  if (const TextFile* t = item.if_c_file()) {
    w.key("content");
    w.string(t->content);
  } else {
    const DownloadFile* f = item.if_download();
    w.key("sha1");
    w.string(f->sha1);
    w.key("size");
    w.unsigned_integer(f->size);
    w.key("url");
    w.string(f->url);
  }
  w.end_object();
}

}  // namespace corvane::game

using namespace corvane::game;

// The Record specializations have to stand before the parse functions below, whose decode calls
// make use of them.
template <>
struct platform::json::Record<AssetObject> {
  static constexpr std::string_view name = "AssetObject";
  static constexpr auto fields = std::tuple{
      field("hash", &AssetObject::hash),
      field("size", &AssetObject::size),
  };
};

template <>
struct platform::json::Record<AssetIndexData> {
  static constexpr std::string_view name = "AssetIndexData";
  static constexpr auto fields = std::tuple{field("objects", &AssetIndexData::objects)};
};

// The digest is called "hash" here, not "sha1" as in DownloadFile, and there is no "kind" tag.
template <>
struct platform::json::Record<CustomAssetItem> {
  static constexpr std::string_view name = "CustomAssetItem";
  static constexpr auto fields = std::tuple{
      field("path", &CustomAssetItem::path),
      field("hash", &CustomAssetItem::hash),
      field("size", &CustomAssetItem::size),
      field("url", &CustomAssetItem::url),
  };
};

// Routes the generic codec to the handwritten functions, so an AssetItem nested in another
// document reads and writes the same way.
bool platform::json::Codec<AssetItem>::decode(Decoder& d, AssetItem& out) { return deserialize_asset_item(d, out); }
void platform::json::Codec<AssetItem>::write(Writer& w, const AssetItem& v) { write_asset_item(w, v); }

namespace corvane::game {

platform::Result<AssetIndexData> parse_asset_index_data(std::string_view text) {
  return platform::json::decode<AssetIndexData>(text);
}

platform::Result<std::vector<CustomAssetItem>> parse_custom_asset_item_list(std::string_view text) {
  return platform::json::decode<std::vector<CustomAssetItem>>(text);
}

}  // namespace corvane::game
