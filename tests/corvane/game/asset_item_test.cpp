/*
 * Checks the reading and writing of AssetItem, a value whose "kind" tag decides which other fields
 * it must have. Text is decoded through a small helper, compared with items built in code, and
 * written back in pretty form. The cases cover the position of the tag, the array form, the
 * wording of errors, the nesting limit and the round trip from item to text and back.
 */
#include <gtest/gtest.h>

#include "corvane/game/assets.hpp"
#include "doc_test_support.hpp"
#include "platform/json/writer.hpp"

namespace corvane::game {
namespace {

using testing::decode_document;
using testing::description;

// deserialize_asset_item works on a decoder that is already open. decode_document supplies that
// decoder, also refuses text left over after the value, and turns a failure into an error result.
platform::Result<AssetItem> decode(std::string_view text) {
  return decode_document<AssetItem>(
      text, [](platform::json::Decoder& d, AssetItem& out) { return deserialize_asset_item(d, out); });
}

// The writer gathers the text internally, and take() hands it over once the item is complete.
std::string pretty(const AssetItem& item) {
  platform::json::Writer w(platform::json::Style::pretty);
  write_asset_item(w, item);
  return w.take();
}

// When other fields come before "kind", the variant they belong to is not known yet, so they can't
// be judged on sight. The rows move the tag from first to last place and expect the same item each
// time.
TEST(AssetItem, DecodesWhereverTheTagStands) {
  const AssetItem cfile = AssetItem::c_file({"p", "c"});
  const AssetItem asset = AssetItem::asset({"p", "s", 5, "u"});
  // A reference, so the items it is bound to must outlive the table; here both are locals declared
  // above it.
  struct Case {
    const char* text;
    const AssetItem& expected;
  };
  // The last two rows use the array form: the tag comes first, followed by the variant's fields in
  // order, such as path, sha1, size and url for "asset".
  const Case cases[] = {
      {R"({"kind":"cFile","path":"p","content":"c"})", cfile},
      {R"({"path":"p","kind":"cFile","content":"c"})", cfile},
      {R"({"path":"p","content":"c","kind":"cFile"})", cfile},
      // Keys of another variant are dropped.
      {R"({"kind":"cFile","path":"p","content":"c","sha1":"s","size":1,"url":"u"})", cfile},
      {R"({"size":5,"url":"u","sha1":"s","path":"p","kind":"asset","content":"x"})", asset},
      // An unknown key with a deep value is collected and dropped.
      {R"({"kind":"asset","x":[[[{"a":[1,-2,1.5,null,true]}]]],"path":"p","sha1":"s","size":5,"url":"u"})", asset},
      {R"(["cFile","p","c"])", cfile},
      {R"(["asset","p","s",5,"u"])", asset},
  };
  for (const Case& c : cases) {
    auto got = decode(c.text);
    ASSERT_TRUE(got) << c.text << ": " << platform::error_string(got.error());
    EXPECT_EQ(*got, c.expected) << c.text;
  }
  // An empty sha1 and a size of 0 are real values and do not count as missing fields.
  auto native = decode(R"({"kind":"nativeAsset","path":"p","sha1":"","size":0,"url":"u"})");
  ASSERT_TRUE(native);
  EXPECT_EQ(native->kind(), AssetItem::Kind::native_asset);
  EXPECT_EQ(native->if_download()->size, 0u);
}

// Tags are matched by exact case, so "CFile" is unknown. Lengths in the array form leave out the
// tag: ["cFile","p"] is reported as length 1. Too many elements get a different wording from too
// few: ["cFile","p","c","x"] has length 3 and "expected 2 elements in sequence".
TEST(AssetItem, Errors) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"kind":"asset","path":"p","sha1":"s","size":1})", "missing field `url`"},
      {R"({"path":"p","content":"c"})", "missing field `kind`"},
      {R"({"kind":"cFile","kind":"cFile","path":"p","content":"c"})", "duplicate field `kind`"},
      {R"({"kind":"cFile","path":"p","path":"q","content":"c"})", "duplicate field `path`"},
      {R"({"kind":"CFile","path":"p","content":"c"})",
       "unknown variant `CFile`, expected one of `cFile`, `asset`, `nativeAsset`"},
      {R"({"kind":"file"})", "unknown variant `file`, expected one of `cFile`, `asset`, `nativeAsset`"},
      {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"kind":null})", "invalid type: null, expected variant identifier"},
      {R"("asset")", "invalid type: string \"asset\", expected internally tagged enum AssetItem"},
      {"7", "invalid type: integer `7`, expected internally tagged enum AssetItem"},
      {"true", "invalid type: boolean `true`, expected internally tagged enum AssetItem"},
      {"null", "invalid type: null, expected internally tagged enum AssetItem"},
      {R"({"kind":"asset","path":"p","sha1":"s","size":-1,"url":"u"})", "invalid value: integer `-1`, expected u64"},
      {R"({"kind":"asset","path":"p","sha1":"s","size":1.5,"url":"u"})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"kind":"asset","path":"p","sha1":"s","size":"5","url":"u"})", "invalid type: string \"5\", expected u64"},
      {R"({"kind":"cFile","path":7,"content":"c"})", "invalid type: integer `7`, expected a string"},
      {R"({"kind":"cFile","path":"p","content":null})", "invalid type: null, expected a string"},
      {"[]", "missing field `kind`"},
      {R"(["cFile","p"])", "invalid length 1, expected struct variant AssetItem::CFile with 2 elements"},
      {R"(["asset","p","s"])", "invalid length 2, expected struct variant AssetItem::Asset with 4 elements"},
      {R"(["nativeAsset"])", "invalid length 0, expected struct variant AssetItem::NativeAsset with 4 elements"},
      {R"(["cFile","p","c","x"])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["asset","p","s",1,"u",null])", "invalid length 5, expected 4 elements in sequence"},
  };
  for (const Case& c : cases) {
    auto got = decode(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(description(got.error()), c.message) << c.text;
    // description() leaves out the position, so the full message is checked separately for it.
    EXPECT_NE(got.error().message().find(" at line "), std::string::npos) << c.text;
  }
}

TEST(AssetItem, DeepCollectedValueHitsTheNestingLimit) {
  // The item's own object is level 1; 126 more arrays fit, 127 do not.
  auto nested = [](int depth) {
    return R"({"kind":"cFile","path":"p","content":"c","x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  // With the item's object as level 1, 126 arrays make 127 levels and pass, while 127 arrays make
  // 128 and fail. The limit applies although "x" is an unknown key whose value is thrown away.
  EXPECT_TRUE(decode(nested(126)));
  auto deep = decode(nested(127));
  ASSERT_FALSE(deep);
  EXPECT_EQ(description(deep.error()), "recursion limit exceeded");
}

// The input order is shuffled on purpose: the output must not depend on it. "kind" comes first,
// then "path", then the rest of the variant's fields.
TEST(AssetItem, WritesKindFirstThenFieldsInOrder) {
  auto asset = decode(R"({"url":"u","size":0,"sha1":"s","path":"p","kind":"asset"})");
  ASSERT_TRUE(asset);
  EXPECT_EQ(pretty(*asset),
            "{\n  \"kind\": \"asset\",\n  \"path\": \"p\",\n  \"sha1\": \"s\",\n  \"size\": 0,\n"
            "  \"url\": \"u\"\n}");
  auto cfile = decode(R"({"content":"a\"b\n","path":"p","kind":"cFile"})");
  ASSERT_TRUE(cfile);
  EXPECT_EQ(pretty(*cfile), "{\n  \"kind\": \"cFile\",\n  \"path\": \"p\",\n  \"content\": \"a\\\"b\\n\"\n}");
  // What is written reads back as the same item.
  EXPECT_EQ(decode(pretty(*asset)), *asset);
  // The decode result is compared with the item as a whole, so this line needs no check for
  // success before it. The content holds a quote and a newline, which puts escaping to the test in
  // both directions.
  EXPECT_EQ(decode(pretty(*cfile)), *cfile);
}

}  // namespace
}  // namespace corvane::game
