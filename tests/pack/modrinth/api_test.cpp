/*
 * Checks the Modrinth API layer without a network: the request builders are compared by URL and
 * headers, and the parsers are fed literal response bodies. Failures are compared as full text
 * including line and column, so a change in how the decoder reports positions breaks these tests.
 */
#include "pack/modrinth/api.hpp"

#include <gtest/gtest.h>

namespace tarnavel::pack::modrinth {
namespace {

TEST(ModrinthApiTest, Requests) {
  auto s = search_request("https://mr.example/v2", "x y=z/1", 24);
  EXPECT_EQ(s.method, "GET");
  // The space turns into "+", while "=" and "/" are percent-encoded. The facets decode to
  // [["project_type:modpack"]].
  EXPECT_EQ(s.url,
            "https://mr.example/v2/search?query=x+y%3Dz%2F1&limit=24&index=relevance"
            "&facets=%5B%5B%22project_type%3Amodpack%22%5D%5D");
  ASSERT_EQ(s.headers.size(), 1u);
  EXPECT_EQ(s.headers.get("User-Agent"), "Tarnavel/0.1.0 (modpack installer)");

  EXPECT_EQ(versions_request("https://m", "AbC", std::nullopt).url, "https://m/project/AbC/version");
  EXPECT_EQ(versions_request("https://m", "p", "1.20.1").url,
            "https://m/project/p/version?game_versions=%5B%221.20.1%22%5D");
  // An empty game version is still sent as a filter, [""]; only nullopt leaves the parameter out.
  EXPECT_EQ(versions_request("https://m", "p", "").url, "https://m/project/p/version?game_versions=%5B%22%22%5D");
}

TEST(ModrinthApiTest, SearchAnswers) {
  // The unknown "extra" object is skipped, a null description counts as absent, a missing download
  // count becomes 0, and whitespace after the document is allowed.
  auto ok = parse_search(R"({"hits":[{"project_id":"p","slug":"s","title":"T","author":"a",)"
                         R"("description":null,"extra":{"k":[1]}},)"
                         R"({"project_id":"q","slug":"t","title":"U","author":"b","icon_url":"i","downloads":9}]} )"
                         "\n");
  ASSERT_TRUE(ok) << ok.error().message();
  ASSERT_EQ(ok->hits.size(), 2u);
  EXPECT_FALSE(ok->hits[0].description);
  EXPECT_EQ(ok->hits[0].downloads, 0u);
  EXPECT_EQ(ok->hits[1].icon_url, "i");
  EXPECT_EQ(ok->hits[1].downloads, 9u);

  // A missing field is reported at the closing brace of its object, a bad number at its last
  // character, and trailing text at its first: {"hits":[]} is 11 characters, so column 12. Keys
  // are case-sensitive, so "Slug" does not fill `slug`.
  const std::pair<const char*, const char*> bad[] = {
      {"{}", "error decoding response body: missing field `hits` at line 1 column 2"},
      {R"({"hits":[{"project_id":"p","Slug":"s","title":"T","author":"a"}]})",
       "error decoding response body: missing field `slug` at line 1 column 63"},
      {R"({"hits":[{"project_id":"p","slug":"s","title":"T","author":"a","downloads":12.5}]})",
       "error decoding response body: invalid type: floating point `12.5`, expected u64 at line 1 column 79"},
      {R"({"hits":[{"project_id":"p","slug":"s","title":"T","author":"a","downloads":-1}]})",
       "error decoding response body: invalid value: integer `-1`, expected u64 at line 1 column 77"},
      {R"({"hits":[]}{"hits":[]})", "error decoding response body: trailing characters at line 1 column 12"},
  };
  for (const auto& [body, message] : bad) {
    auto r = parse_search(body);
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(platform::error_string(r.error()), message);
  }
}

TEST(ModrinthApiTest, VersionAnswers) {
  auto ok = parse_versions(R"([{"id":"v","name":"n","version_type":"beta","game_versions":[],"loaders":[],)"
                           R"("files":[{"filename":"a.mrpack","url":"u","primary":true,"hashes":{}}],)"
                           R"("date_published":"2024"}])");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_FALSE(ok->at(0).files.at(0).hashes.sha1);

  // In order: no date_published, `primary` as a string, and a file without `hashes`. An empty
  // `hashes` object is fine, as above.
  const char* bad[] = {
      R"([{"id":"v","name":"n","version_type":"b","game_versions":[],"loaders":[],"files":[]}])",
      R"([{"id":"v","name":"n","version_type":"b","game_versions":[],"loaders":[],"date_published":"d",)"
      R"("files":[{"filename":"a","url":"u","primary":"true","hashes":{}}]}])",
      R"([{"id":"v","name":"n","version_type":"b","game_versions":[],"loaders":[],"date_published":"d",)"
      R"("files":[{"filename":"a","url":"u","primary":true}]}])",
  };
  for (const char* body : bad) EXPECT_FALSE(parse_versions(body)) << body;
}

}  // namespace
}  // namespace tarnavel::pack::modrinth
