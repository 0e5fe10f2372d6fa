/*
 * Pins down how the CurseForge API records decode: search hits, file details, versions and hashes.
 * Most cases go through one helper that compares the full error text, column included, while the
 * others decode a record and look at its defaults. Numbers and booleans are read strictly, except
 * for the download count, which falls back to zero. The last checks pass decoded hashes to
 * cf_sha1.
 */
#include "pack/curseforge/records.hpp"

#include <gtest/gtest.h>

#include "platform/json/json.hpp"

namespace tarnavel::pack::curseforge {
namespace {

namespace json = platform::json;

// A null message means the text must decode; otherwise the error must match to the letter. The
// error text in the success branch is built only when the expectation fails, so error() is not
// touched on a good result.
template <class T>
void expect_decode(const std::string& text, const char* message) {
  SCOPED_TRACE(text);
  auto r = json::decode<T>(text);
  if (!message) {
    EXPECT_TRUE(r.has_value()) << r.error().message();
  } else {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), message);
  }
}

TEST(CfRecordsTest, Hit) {
  auto minimal = json::decode<CfHit>(R"({"id":7,"slug":"s","name":"n"})");
  ASSERT_TRUE(minimal);
  EXPECT_FALSE(minimal->summary);
  EXPECT_TRUE(minimal->authors.empty());
  EXPECT_FALSE(minimal->logo);
  EXPECT_EQ(minimal->download_count, 0u);
  // Keys match by case, so Name is an unknown key here and not a second name, and its number is
  // ignored.
  expect_decode<CfHit>(R"({"id":7,"slug":"s","name":"n","summary":null,"Name":1})", nullptr);
  expect_decode<CfHit>(R"({"id":7.0,"slug":"s","name":"n"})",
                       "invalid type: floating point `7.0`, expected u64 at line 1 column 9");
  expect_decode<CfHit>(R"({"id":7,"slug":"s","name":"n","id":8})", "duplicate field `id` at line 1 column 34");
  expect_decode<CfHit>(R"([7,"s","n",null,[]])",
                       "invalid length 5, expected struct CfHit with 7 elements at line 1 column 19");
  // As an array, a hit needs its first six positions even where an object could leave the key out;
  // just the seventh, the download count, may be missing. An eighth element is reported as
  // trailing characters at its own column, 27.
  expect_decode<CfHit>(R"([7,"s","n",null,[],null])", nullptr);
  expect_decode<CfHit>(R"([7,"s","n",null,[],null,1,2])", "trailing characters at line 1 column 27");
}

TEST(CfRecordsTest, DownloadCountIsReadLeniently) {
  // Fractions are cut off, so 5.9 gives 5, and exponents are worked out, so 1e3 gives 1000. The
  // largest 64-bit value must survive exactly, which a detour through double would not allow.
  // Negative numbers and other JSON types count as 0 and do not fail the hit.
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"5", 5},    {"18446744073709551615", 18446744073709551615u},
      {"5.9", 5},  {"1e3", 1000},
      {"null", 0}, {"-3", 0},
      {"-0.5", 0}, {"\"7\"", 0},
      {"true", 0}, {"{\"a\":1}", 0},
      {"[1]", 0},
  };
  for (const auto& [value, count] : cases) {
    auto r = json::decode<CfHit>(std::string(R"({"id":1,"slug":"s","name":"n","downloadCount":)") + value + "}");
    ASSERT_TRUE(r) << value << ": " << r.error().message();
    EXPECT_EQ(r->download_count, count) << value;
  }
  // The snake-case key is just another unknown key.
  EXPECT_EQ(json::decode<CfHit>(R"({"id":1,"slug":"s","name":"n","download_count":5})")->download_count, 0u);
}

TEST(CfRecordsTest, FileInfoVerAndHash) {
  auto f = json::decode<CfFileInfo>(R"({"id":1,"modId":2,"fileName":"a.jar"})");
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->download_url);
  EXPECT_TRUE(f->hashes.empty());
  EXPECT_FALSE(f->is_server_pack);
  EXPECT_FALSE(f->server_pack_file_id);
  // A missing field is reported at the closing brace, column 23 here, since the reader cannot know
  // before then that the key will not come.
  expect_decode<CfFileInfo>(R"({"id":1,"fileName":"a"})", "missing field `modId` at line 1 column 23");
  expect_decode<CfFileInfo>(R"({"id":1,"modId":2,"fileName":"a","isServerPack":1})",
                            "invalid type: integer `1`, expected a boolean at line 1 column 49");
  expect_decode<CfFileInfo>(R"({"id":1,"modId":2,"fileName":"a","isServerPack":"true"})",
                            "invalid type: string \"true\", expected a boolean at line 1 column 54");
  // Leaving fileLength out is fine, as the first record of this test shows, but an explicit null
  // is an error.
  expect_decode<CfFileInfo>(R"({"id":1,"modId":2,"fileName":"a","fileLength":null})",
                            "invalid type: null, expected u64 at line 1 column 50");
  expect_decode<CfFileInfo>(R"([1,2,"a"])",
                            "invalid length 3, expected struct CfFileInfo with 8 elements at line 1 column 9");
  expect_decode<CfFileInfo>(R"([1,2,"a",null])", nullptr);

  auto v = json::decode<CfVer>(R"({"id":1,"displayName":"d","fileName":"f","fileDate":"2024"})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->release_type, 0);
  expect_decode<CfVer>(R"({"id":1,"displayName":"d","fileName":"f","releaseType":0})",
                       "missing field `fileDate` at line 1 column 57");
  expect_decode<CfVer>(R"({"id":1,"displayName":"d","fileName":"f","fileDate":"x","releaseType":256})",
                       "invalid value: integer `256`, expected u8 at line 1 column 73");
  // The reported length is 6 although three elements are given: positions four to six have
  // defaults and are passed over, and the seventh, the file date, is the first one that cannot be
  // filled. The next case supplies seven and leaves the eighth to its default.
  expect_decode<CfVer>(R"([1,"d","f"])", "invalid length 6, expected struct CfVer with 8 elements at line 1 column 11");
  expect_decode<CfVer>(R"([1,"d","f",[],false,2,"x"])", nullptr);

  expect_decode<CfHash>(R"({"algo":256,"value":"v"})", "invalid value: integer `256`, expected u8 at line 1 column 11");
  expect_decode<CfHash>(R"({"algo":-1,"value":"v"})", "invalid value: integer `-1`, expected u8 at line 1 column 10");
  expect_decode<CfHash>(R"([1])", "invalid length 1, expected struct CfHash with 2 elements at line 1 column 3");
  // The entry with algo 1 is found by its number, not its position, and its value comes back with
  // its letter case unchanged.
  auto hashes = json::decode<std::vector<CfHash>>(R"([{"algo":2,"value":"x"},{"algo":1,"value":"DEF"}])");
  ASSERT_TRUE(hashes);
  EXPECT_EQ(cf_sha1(*hashes), "DEF");
  EXPECT_EQ(cf_sha1({{2, "x"}}), std::nullopt);
}

}  // namespace
}  // namespace tarnavel::pack::curseforge
