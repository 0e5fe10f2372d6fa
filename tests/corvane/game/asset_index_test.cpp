/*
 * Checks two JSON decoders for asset data: an index that maps asset names to a hash and a size,
 * and a flat list of custom assets. Both are run on valid text, including the form where arrays
 * replace objects, and then on malformed text through expect_errors. The expected messages fix
 * which field or type is blamed.
 */
#include <gtest/gtest.h>

#include "corvane/game/assets.hpp"
#include "doc_test_support.hpp"

namespace corvane::game {
namespace {

using namespace testing;

constexpr auto parse_index = [](std::string_view t) { return parse_asset_index_data(t); };
constexpr auto parse_custom = [](std::string_view t) { return parse_custom_asset_item_list(t); };

TEST(AssetIndex, Decodes) {
  auto index = parse_index(fixture("asset_index.json"));
  ASSERT_TRUE(index) << platform::error_string(index.error());
  EXPECT_EQ(index->objects.size(), 10u);
  // Names are looked up by their full key, slash included; find() gives null for an unknown name,
  // hence the check before the fields are read.
  const AssetObject* icon = index->objects.find("icons/icon_16x16.png");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->hash, "dc8c00e137c7af51a1d06bb04717eacffab44120");
  EXPECT_EQ(icon->size, 1000u);

  auto empty = parse_index(R"({"objects":{}})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->objects.empty());

  // A repeated name keeps the later object; further top-level keys are dropped.
  auto twice = parse_index(R"({"virtual":true,"objects":{"a":{"hash":"1","size":1},"b":{"hash":"","size":0},)"
                           R"("a":{"hash":"2","size":18446744073709551615}},"map_to_resources":[{}]})");
  ASSERT_TRUE(twice);
  // Three members were read, but "a" occurs twice, so two entries remain.
  EXPECT_EQ(twice->objects.size(), 2u);
  // The size is 2^64 - 1, the largest u64. It would be lost if sizes passed through a signed
  // integer or a double.
  EXPECT_EQ(*twice->objects.find("a"), (AssetObject{"2", 18446744073709551615u}));
  EXPECT_EQ(*twice->objects.find("b"), (AssetObject{"", 0}));

  // In array form the outer array's one element is the objects map, and each entry lists hash
  // before size.
  auto array_form = parse_index(R"([{"x":["h",3]}])");
  ASSERT_TRUE(array_form);
  EXPECT_EQ(*array_form->objects.find("x"), (AssetObject{"h", 3}));
}

// A repeated "objects" field is an error, unlike a repeated name inside that map. Sizes must be
// unsigned integers: 1.5 and "12" are refused by type, -1 by value. The last row shows that the
// whole text must be one document, since an x after the closing brace fails it.
TEST(AssetIndex, Errors) {
  expect_errors(
      parse_index,
      {
          {"{}", "missing field `objects`"},
          {R"({"objects":{},"objects":{}})", "duplicate field `objects`"},
          {R"({"objects":[]})", "invalid type: sequence, expected a map"},
          {R"({"objects":null})", "invalid type: null, expected a map"},
          {R"({"objects":{"a":{"hash":"h"}}})", "missing field `size`"},
          {R"({"objects":{"a":{"hash":"h","size":1.5}}})", "invalid type: floating point `1.5`, expected u64"},
          {R"({"objects":{"a":{"hash":"h","size":-1}}})", "invalid value: integer `-1`, expected u64"},
          {R"({"objects":{"a":{"hash":"h","size":"12"}}})", "invalid type: string \"12\", expected u64"},
          {R"({"objects":{"a":{"hash":null,"size":1}}})", "invalid type: null, expected a string"},
          {R"({"objects":{"a":["h"]}})", "invalid length 1, expected struct AssetObject with 2 elements"},
          {"[]", "invalid length 0, expected struct AssetIndexData with 1 element"},
          {R"({"objects":{}} x)", "trailing characters"},
      });
}

// Items keep their input order, and an empty path is accepted. In the first error row the first
// item is complete and the second lacks its url; the result is an error, not a list of one.
TEST(CustomAssetList, DecodesInOrderAndFailsAsAWhole) {
  auto list = parse_custom(R"([{"path":"","hash":"h","size":1,"url":"u"},["p","h2",2,"u2"]])");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0], (CustomAssetItem{"", "h", 1, "u"}));
  EXPECT_EQ((*list)[1], (CustomAssetItem{"p", "h2", 2, "u2"}));
  auto empty = parse_custom("[]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  expect_errors(
      parse_custom,
      {
          {R"([{"path":"p","hash":"h","size":1,"url":"u"},{"path":"p","hash":"h","size":1}])", "missing field `url`"},
          {R"([{"path":"p","size":1}])", "missing field `hash`"},
          {R"({"path":"p"})", "invalid type: map, expected a sequence"},
          {R"([["p","h",1]])", "invalid length 3, expected struct CustomAssetItem with 4 elements"},
      });
}

}  // namespace
}  // namespace corvane::game
