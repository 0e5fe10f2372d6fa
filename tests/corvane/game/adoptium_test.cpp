/*
 * Checks how a JSON release list is decoded into package records, using a fixture file, short
 * inline documents and malformed input. Each text goes through one parse wrapper that gives either
 * the list or an error, and the malformed ones are handed to the shared expect_errors helper.
 */
#include <gtest/gtest.h>

#include "corvane/game/adoptium.hpp"
#include "doc_test_support.hpp"

namespace corvane::game {
namespace {

using namespace testing;

// A lambda that takes just the text can be passed as a value to the expect_errors template, which
// calls it with one argument.
constexpr auto parse = [](std::string_view t) { return parse_adoptium_release_list(t); };

TEST(AdoptiumReleases, Decode) {
  auto list = parse(fixture("adoptium_releases.json"));
  ASSERT_TRUE(list) << platform::error_string(list.error());
  // Must stop the test on a wrong size, since front() on an empty list is undefined.
  ASSERT_EQ(list->size(), 1u);
  const AdoptiumPackage& p = list->front().binary.package;
  EXPECT_EQ(p.name, "OpenJDK21U-jre_x64_linux_hotspot_21.0.5_11.tar.gz");
  EXPECT_TRUE(p.link.ends_with(".tar.gz"));
  EXPECT_TRUE(p.checksum.has_value());

  struct Case {
    std::string_view text;
    AdoptiumPackage expected;
  };
  // Absent and null checksums both decode to nullopt. The last row uses arrays in place of
  // objects: the brackets stand for list, release, binary and package, and the package's values
  // come in the order link, name, checksum, checksum_link.
  const Case cases[] = {
      {R"([{"binary":{"package":{"link":"l","name":"n"}}}])", {"l", "n", std::nullopt, std::nullopt}},
      {R"([{"binary":{"package":{"link":"l","name":"n","checksum":null,"checksum_link":"c"}},"vendor":"v"}])",
       {"l", "n", std::nullopt, "c"}},
      {R"([[[["l","n",null,null]]]])", {"l", "n", std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    auto got = parse(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(got->front().binary.package, c.expected) << c.text;
  }
  // A list without releases is a success, so callers must check for emptiness before they take the
  // first entry.
  auto empty = parse("[]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// An object may leave out the two checksum fields, but the array form must give all four elements,
// so ["l","n"] fails with length 2.
TEST(AdoptiumReleases, Errors) {
  expect_errors(parse,
                {
                    {R"([{"version":{}}])", "missing field `binary`"},
                    {R"([{"binary":{"package":{"link":"l"}}}])", "missing field `name`"},
                    {R"([{"binary":{"package":{}}}])", "missing field `link`"},
                    {R"([{"binary":{"package":{"link":"l","name":"n"},"package":{"link":"l","name":"n"}}}])",
                     "duplicate field `package`"},
                    {R"({"binary":{}})", "invalid type: map, expected a sequence"},
                    {R"([{"binary":{"package":["l","n"]}}])",
                     "invalid length 2, expected struct AdoptiumPackage with 4 elements"},
                    {R"([[]])", "invalid length 0, expected struct AdoptiumRelease with 1 element"},
                    {R"([{"binary":{"package":{"link":null,"name":"n"}}}])", "invalid type: null, expected a string"},
                });
}

}  // namespace
}  // namespace corvane::game
