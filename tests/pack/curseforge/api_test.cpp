/*
 * Checks the CurseForge request builders and the decoding of answers without using a network. The
 * builders take the Api value and return a request whose address, headers and body are compared as
 * text. The decoding tests pass bodies to parse_search and its helpers and compare the exact
 * error, including its position. They separate faults in the JSON text, which are reported as a
 * body error, from faults in a record.
 */
#include "pack/curseforge/api.hpp"

#include <gtest/gtest.h>

namespace tarnavel::pack::curseforge {
namespace {

const Api kApi{"https://cf.example/v1", "K"};

TEST(CurseForgeApiTest, KeyAndRequests) {
  // An empty key is accepted, since only an absent one counts as missing.
  EXPECT_EQ(require_curseforge_key("").value(), "");
  EXPECT_EQ(require_curseforge_key(std::nullopt).error().message(),
            "CurseForge API key missing \xE2\x80\x94 add it in Settings");

  auto s = search_request(kApi, "x y=z/1", 24);
  EXPECT_EQ(s.url,
            "https://cf.example/v1/mods/search?gameId=432&classId=4471&searchFilter=x+y%3Dz%2F1&pageSize=24"
            "&sortField=2&sortOrder=desc");
  ASSERT_EQ(s.headers.size(), 1u);
  EXPECT_EQ(s.headers.get("x-api-key"), "K");

  // An absent game version leaves the parameter out, while an empty one still sends gameVersion=
  // with nothing after it.
  EXPECT_EQ(files_request(kApi, "77", std::nullopt).url, "https://cf.example/v1/mods/77/files?pageSize=50");
  EXPECT_EQ(files_request(kApi, "77", "").url, "https://cf.example/v1/mods/77/files?pageSize=50&gameVersion=");
  EXPECT_EQ(server_listing_request(kApi, 5, "1.20").url,
            "https://cf.example/v1/mods/5/files?gameVersion=1.20&pageSize=50");
  EXPECT_EQ(download_url_request(kApi, 456, 0).url, "https://cf.example/v1/mods/456/files/0/download-url");
  EXPECT_EQ(file_request(kApi, 1, 2).url, "https://cf.example/v1/mods/1/files/2");

  // Repeated ids are sent as given and in the same order.
  auto lookup = file_lookup_request(kApi, {3, 3, 1});
  EXPECT_EQ(lookup.method, "POST");
  EXPECT_EQ(lookup.url, "https://cf.example/v1/mods/files");
  ASSERT_TRUE(lookup.body);
  EXPECT_EQ(lookup.body->content_type, "application/json");
  EXPECT_EQ(lookup.body->segments.at(0).bytes, R"({"fileIds":[3,3,1]})");
  EXPECT_EQ(mod_lookup_request(kApi, {}).body->segments.at(0).bytes, R"({"modIds":[]})");
}

TEST(CurseForgeApiTest, DataMember) {
  EXPECT_EQ(parse_search(R"({"data":[{"id":1,"slug":"s","name":"n"}],"pagination":{}})").value().size(), 1u);
  const std::pair<const char*, const char*> bad[] = {
      {R"({"error":1})", "invalid type: null, expected a sequence"},
      {R"([1])", "invalid type: null, expected a sequence"},
      {R"({"data":{}})", "invalid type: map, expected a sequence at line 1 column 8"},
      {R"({"data":[{"id":1,"name":"n"}]})", "missing field `slug` at line 1 column 28"},
      {"{\"data\":[\n{\"id\":1,\"id\":2,\"slug\":\"s\",\"name\":\"n\"}]}", "duplicate field `id` at line 2 column 12"},
      {R"({"data":[],"data":[]})", "duplicate field `data` at line 1 column 17"},
      {"{", "error decoding response body: EOF while parsing an object at line 1 column 1"},
      // A fault of the text wins over a record fault before it.
      {R"({"data":[{"id":1}],"pagination":{)",
       "error decoding response body: EOF while parsing an object at line 1 column 33"},
  };
  for (const auto& [body, message] : bad) {
    auto r = parse_search(body);
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(platform::error_string(r.error()), message);
  }
  // An answer that is not an object is a success holding no data, so value() can be called and
  // yields an empty optional.
  EXPECT_FALSE(read_data("[]").value());
  EXPECT_EQ(read_data(R"({"data":"u"})").value()->if_string() != nullptr, true);
  // The file lookup takes a missing "data" as no records.
  EXPECT_FALSE(decode_data_member<std::vector<CfFileInfo>>(R"({"other":[{"id":1}]})").value());
}

TEST(CurseForgeApiTest, OnlyTheMembersTheRecordsReadAreJudgedStrictly) {
  // These 200 levels exceed the reader's limit. In the authors row four levels are open before the
  // nested text starts at column 51, so its 124th bracket, at column 174, opens level 128 and is
  // refused.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // Members no record reads: nested deeper than the reader allows, or with a
  // lone surrogate escape. The record's own fault is the answer's.
  const std::pair<std::string, std::string> bad[] = {
      {R"({"meta":)" + deep + R"(,"data":[{"id":1,"slug":"s"}]})", "missing field `name` at line 1 column 436"},
      {R"({"data":[{"id":1,"slug":"s"}],"x":"\ud800"})", "missing field `name` at line 1 column 28"},
      {R"({"data":[{"id":1,"slug":"s","links":)" + deep + "}]}", "missing field `name` at line 1 column 437"},
      // A fault of the text in a member the records read fails as the body.
      {R"({"data":[{"id":1,"slug":"\udc00","name":"n"}]})",
       "error decoding response body: lone leading surrogate in hex escape at line 1 column 31"},
      {R"({"data":[{"id":1,"slug":"s","name":"n","authors":[)" + deep + "]}]}",
       "error decoding response body: recursion limit exceeded at line 1 column 174"},
  };
  for (const auto& [body, message] : bad) {
    auto r = parse_search(body);
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(platform::error_string(r.error()), message) << body;
  }
  // The same deep nesting and lone surrogates do not fail the answer when the records are
  // complete, whether the unread member sits beside data or inside a record.
  const std::string fine[] = {
      R"({"meta":)" + deep + R"(,"data":[{"id":1,"slug":"s","name":"n"}]})",
      R"({"data":[{"id":1,"slug":"s","name":"n","extra":"\ud800"}],"x":"\udc00"})",
  };
  for (const auto& body : fine) EXPECT_EQ(parse_search(body).value().at(0).name, "n") << body;
}

}  // namespace
}  // namespace tarnavel::pack::curseforge
