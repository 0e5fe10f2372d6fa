/*
 * Pins down how server listings are read from JSON, written back and searched. Text goes through
 * parse_server_listing or parse_server_listings, whose errors carry a line and column, while
 * already parsed values go through the _from_value functions, whose errors carry none. The
 * expected messages are compared word for word, so a change in wording, column or order of checks
 * fails here. The writer is checked against exact strings, a golden file and round trips, and the
 * search through normalize_query followed by matches_query.
 */
#include "app/server_listing.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/json/json.hpp"

namespace tarnavel::app {
namespace {

namespace json = platform::json;

// Holds just the five required fields. It is 85 characters long, and columns expected further down
// count on that: in kMinimal + " x" the stray x is character 87.
const std::string kMinimal = R"({"id":"a","name":"b","minecraftVersion":"1.20.1","loader":"fabric","manifestUrl":"m"})";

// Builds the positional form of a listing from its first n values, in the order in which the
// writer puts out the keys. The fifteenth value belongs to no field and serves the too-long cases.
// n must stay within 0 to 15, the size of the table; 0 gives "[]".
std::string array_of(int n) {
  const char* values[] = {R"("a")",      R"("b")", "null",  "null", "[]",     R"("1.20.1")", R"("fabric")", R"("m")",
                          R"("public")", "true",   "false", "true", R"("d")", R"("h:1")",    R"("extra")"};
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + std::string(values[i]);
  return out + "]";
}

// Optional fields may be absent on input, yet the writer puts out all fourteen keys, with null for
// an absent optional, [] for no tags and "" for no visibility.
TEST(ServerListing, MinimalObjectTakesDefaultsAndWritesAllKeys) {
  auto l = parse_server_listing(kMinimal);
  ASSERT_TRUE(l) << l.error().message();
  EXPECT_FALSE(l->description || l->banner_url || l->source_directory);
  EXPECT_TRUE(l->tags.empty());
  EXPECT_EQ(l->visibility, "");
  EXPECT_FALSE(l->is_owner || l->is_admin || l->is_manual);
  EXPECT_EQ(server_listing_json(*l),
            R"({"id":"a","name":"b","description":null,"bannerUrl":null,"tags":[],"minecraftVersion":"1.20.1",)"
            R"("loader":"fabric","manifestUrl":"m","visibility":"","isOwner":false,"isAdmin":false,)"
            R"("isManual":false,"sourceDirectory":null,"address":null})");
}

TEST(ServerListing, DecodingFailuresFromText) {
  struct Case {
    std::string input;
    std::string message;  // empty: decodes
  };
  // A default covers an absent key, not a null one: tags, visibility and isOwner reject null,
  // while description takes it. Unknown keys are skipped with whatever they nest. When several
  // fields are missing, the first in field order is named, so the object lacking both id and
  // loader reports id. In the array form two values give "invalid length 5", because positions 2
  // to 4 have defaults and position 5, the version, is the first one required. Fifteen values fail
  // at column 80, where the extra string starts.
  const Case cases[] = {
      {R"({"id":"a","name":"b","minecraftVersion":"1","loader":"f"})",
       "missing field `manifestUrl` at line 1 column 57"},
      {R"({"name":"b","minecraftVersion":"1","manifestUrl":"m"})", "missing field `id` at line 1 column 53"},
      {R"({"id":"a","name":"b","minecraft_version":"1","loader":"f","manifest_url":"m"})",
       "missing field `minecraftVersion` at line 1 column 77"},
      {R"({"id":"a","name":"b","description":null,"minecraftVersion":"1","loader":"f","manifestUrl":"m"})", ""},
      {R"({"id":"a","name":"b","tags":null,"minecraftVersion":"1","loader":"f","manifestUrl":"m"})",
       "invalid type: null, expected a sequence at line 1 column 32"},
      {R"({"id":"a","name":"b","visibility":null,"minecraftVersion":"1","loader":"f","manifestUrl":"m"})",
       "invalid type: null, expected a string at line 1 column 38"},
      {R"({"id":"a","name":"b","isOwner":null,"minecraftVersion":"1","loader":"f","manifestUrl":"m"})",
       "invalid type: null, expected a boolean at line 1 column 35"},
      {R"({"id":"a","name":"b","isOwner":1,"minecraftVersion":"1","loader":"f","manifestUrl":"m"})",
       "invalid type: integer `1`, expected a boolean at line 1 column 32"},
      {R"({"id":"a","name":"b","isOwner":"true","minecraftVersion":"1","loader":"f","manifestUrl":"m"})",
       "invalid type: string \"true\", expected a boolean at line 1 column 37"},
      {R"({"id":"a","name":"b","tags":["x",3],"minecraftVersion":"1","loader":"f","manifestUrl":"m"})",
       "invalid type: integer `3`, expected a string at line 1 column 34"},
      {R"({"x":{"y":[1,{"z":[]}]},"id":"a","name":"b","w":[[]],"minecraftVersion":"1","loader":"f","manifestUrl":"m"})",
       ""},
      {R"({"id":"a","name":"b","id":"c","minecraftVersion":"1","loader":"f","manifestUrl":"m"})",
       "duplicate field `id` at line 1 column 25"},
      {R"({"id":"","name":"","minecraftVersion":"","loader":"","manifestUrl":""})", ""},
      {R"("server")", "invalid type: string \"server\", expected struct ServerListing at line 1 column 8"},
      {"null", "invalid type: null, expected struct ServerListing at line 1 column 4"},
      {kMinimal + " x", "trailing characters at line 1 column 87"},
      {array_of(0), "invalid length 0, expected struct ServerListing with 14 elements at line 1 column 2"},
      {array_of(1), "invalid length 1, expected struct ServerListing with 14 elements at line 1 column 5"},
      {array_of(2), "invalid length 5, expected struct ServerListing with 14 elements at line 1 column 9"},
      {array_of(5), "invalid length 5, expected struct ServerListing with 14 elements at line 1 column 22"},
      {array_of(6), "invalid length 6, expected struct ServerListing with 14 elements at line 1 column 31"},
      {array_of(7), "invalid length 7, expected struct ServerListing with 14 elements at line 1 column 40"},
      {array_of(8), ""},
      {array_of(13), ""},
      {array_of(14), ""},
      {array_of(15), "trailing characters at line 1 column 80"},
      {array_of(14).insert(array_of(14).size() - 1, ","), "trailing comma at line 1 column 80"},
  };
  for (const auto& c : cases) {
    auto r = parse_server_listing(c.input);
    if (c.message.empty()) {
      EXPECT_TRUE(r) << c.input << ": " << (r ? "" : r.error().message());
    } else {
      // Stops at the first input that wrongly decodes, since there would be no error to read from
      // it.
      ASSERT_FALSE(r) << c.input;
      EXPECT_EQ(r.error().message(), c.message) << c.input;
    }
  }
}

// Eight values reach as far as manifestUrl, the last required field, and the remaining six take
// their defaults. With fourteen, the mixed true, false, true flags would show up a swap of isOwner
// or isManual with isAdmin.
TEST(ServerListing, ArrayFormFillsTheTail) {
  auto eight = parse_server_listing(array_of(8));
  ASSERT_TRUE(eight);
  EXPECT_EQ(eight->manifest_url, "m");
  EXPECT_EQ(eight->visibility, "");
  EXPECT_FALSE(eight->is_owner || eight->is_admin || eight->is_manual || eight->source_directory || eight->address);
  auto full = parse_server_listing(array_of(14));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->visibility, "public");
  EXPECT_TRUE(full->is_owner && full->is_manual && !full->is_admin);
  EXPECT_EQ(full->source_directory, "d");
  EXPECT_EQ(full->address, "h:1");
}

// One bad element fails the whole list; the good ones before it are not returned.
TEST(ServerListing, ListsFailWhole) {
  EXPECT_EQ(parse_server_listings("[" + kMinimal + "," + kMinimal + "]")->size(), 2u);
  // The second object also lacks required fields, but the bad tag is met first and is what gets
  // reported. Columns count from the start of the whole list: 1 + 85 + 1 characters come before
  // this object and the 1 is its 34th, which gives 121.
  auto bad_tag = parse_server_listings("[" + kMinimal + R"(,{"id":"a","name":"b","tags":["x",1]}])");
  ASSERT_FALSE(bad_tag);
  EXPECT_EQ(bad_tag.error().message(), "invalid type: integer `1`, expected a string at line 1 column 121");
  auto null_elem = parse_server_listings("[" + kMinimal + ",null]");
  ASSERT_FALSE(null_elem);
  EXPECT_EQ(null_elem.error().message(), "invalid type: null, expected struct ServerListing at line 1 column 91");
  EXPECT_EQ(parse_server_listings("[]")->size(), 0u);
  // Invalid UTF-8 inside a string is refused in the list form and in the single form alike.
  EXPECT_FALSE(parse_server_listings("\"\xFF\""));
  auto bad_utf8 = parse_server_listing("{\"id\":\"\xC3\",\"name\":\"b\"}");
  ASSERT_FALSE(bad_utf8);
  EXPECT_EQ(bad_utf8.error().message(), "invalid unicode code point at line 1 column 9");
}

TEST(ServerListing, FromParsedValue) {
  auto too_long = json::parse(array_of(15));
  ASSERT_TRUE(too_long);
  EXPECT_EQ(server_listing_from_value(*too_long).error().message(),
            "invalid length 15, expected fewer elements in array");
  // The text parser rejects a repeated key, but a parsed value has already settled on the last
  // one, so the same input decodes here with id "c".
  auto dup = json::parse(R"({"id":"a","name":"b","id":"c","minecraftVersion":"1","loader":"f","manifestUrl":"m"})");
  ASSERT_TRUE(dup);
  EXPECT_EQ(server_listing_from_value(*dup)->id, "c");
  auto missing = json::parse(R"({"id":"a"})");
  EXPECT_EQ(server_listing_from_value(*missing).error().message(), "missing field `name`");
  auto list = json::parse("[" + kMinimal + ",7]");
  EXPECT_EQ(server_listings_from_value(*list).error().message(),
            "invalid type: integer `7`, expected struct ServerListing");
}

// The golden file fixes the indented form byte for byte, hence the binary read. Reading it back
// must give an equal listing, so that the writer and the parser cannot drift apart.
TEST(ServerListing, PrettyListMatchesGoldenFile) {
  ServerListing l;
  l.id = "srv-1";
  l.name = "\xC3\x89toile Survival";
  l.description = "Vanilla+ \"hard\" mode";
  l.tags = {"survival", "pvp"};
  l.minecraft_version = "1.20.1";
  l.loader = "fabric";
  l.manifest_url = "https://example.test/m.json";
  l.visibility = "public";
  l.is_owner = true;
  std::ifstream in(TARNAVEL_SOURCE_DIR "/tests/app/server_listing_pretty.json", std::ios::binary);
  std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An unreadable or empty golden file stops the test here, before the comparison.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(server_listings_pretty_json({l}), golden);
  auto back = parse_server_listings(golden);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->at(0), l);
  EXPECT_EQ(server_listings_pretty_json({}), "[]");
  // Characters that need care in JSON: a tab, a control character, a slash that stays unescaped
  // and a four-byte emoji. The empty banner URL must come back as an empty string and not as null.
  ServerListing odd = l;
  odd.name = "tab\there\x01/\xF0\x9F\x98\x80";
  odd.banner_url = "";
  odd.source_directory = "https://dir.test/";
  odd.tags.clear();
  auto again = parse_server_listing(server_listing_json(odd));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, odd);
  EXPECT_NE(server_listing_json(odd).find(R"("tab\there\u0001/)"), std::string::npos);
}

// A query matches when it is a substring, regardless of case, of the name, the description or a
// single tag. These are searched one at a time: "survival pvp" fails although both tags exist, and
// "alpha a" fails because name and description are not joined.
TEST(ServerListing, MatchesQuery) {
  auto listing = [](std::string name, std::optional<std::string> description, std::vector<std::string> tags) {
    ServerListing l;
    l.name = std::move(name);
    l.description = std::move(description);
    l.tags = std::move(tags);
    return l;
  };
  const ServerListing plain = listing("SkyBlock Paradise", std::nullopt, {});
  const ServerListing tagged = listing("Alpha", "A friendly place", {"survival", "pvp"});
  const ServerListing greek = listing("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", std::nullopt, {});  // ΟΔΟΣ
  struct Case {
    std::string raw_query;
    const ServerListing* listing;
    bool match;
  };
  // Blanks around a query include the ideographic and no-break spaces, and a query of blanks alone
  // matches. Lowercasing follows Unicode: the capital sigma ending the Greek name becomes a final
  // sigma, so a query typed with the medial form does not match, while one typed in capitals is
  // lowered the same way and does.
  const Case cases[] = {
      {"", &plain, true},
      {" \t ", &plain, true},
      {"\xE3\x80\x80"
       "block\xC2\xA0",
       &plain, true},
      {"BLOCK", &plain, true},
      {"kyb", &plain, true},
      {"paradise!", &plain, false},
      {"friendly", &tagged, true},
      {"pvp", &tagged, true},
      {"SURV", &tagged, true},
      {"survival pvp", &tagged, false},
      {"alpha a", &tagged, false},
      {"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83", &greek, false},  // small medial sigma at the end
      {"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", &greek, true},   // final sigma
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", &greek, true},   // typed in capitals
      {"\xC4\xB0", &plain, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matches_query(normalize_query(c.raw_query), *c.listing), c.match) << c.raw_query;
  const ServerListing dotted = listing("\xC4\xB0stanbul", std::nullopt, {});  // İstanbul
  EXPECT_TRUE(matches_query(normalize_query("i\xCC\x87stan"), dotted));
  EXPECT_FALSE(matches_query(normalize_query("istan"), dotted));
}

}  // namespace
}  // namespace tarnavel::app
