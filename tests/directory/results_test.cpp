/*
 * Checks the JSON forms of the directory results and the two filters that add listings to a
 * result. The serializers are compared as whole strings, so a change in key order or in the use of
 * null fails a test. Both filters take manual servers, a query and a set of manifests already
 * taken, and put what passes into the output vector. They differ in whether two manual servers may
 * share a manifest.
 */
#include "directory/results.hpp"

#include <gtest/gtest.h>

namespace tarnavel::directory {
namespace {

app::ServerListing listing(std::string name, std::string manifest, std::vector<std::string> tags = {}) {
  app::ServerListing l;
  // Copied before the next line moves the name away; in the other order the id would be read from
  // a moved-from string.
  l.id = name;
  l.name = std::move(name);
  l.manifest_url = std::move(manifest);
  l.tags = std::move(tags);
  l.is_manual = true;
  return l;
}

std::vector<std::string> names(const std::vector<app::ServerListing>& list) {
  std::vector<std::string> out;
  for (const auto& l : list) out.push_back(l.name);
  return out;
}

TEST(DirectoryResults, EmptyFormsByteForByte) {
  EXPECT_EQ(serialize_server_list_result({}), R"({"servers":[],"fromCache":false,"error":null})");
  // An error that is present but empty is written as "", which stays distinct from the null for no
  // error.
  EXPECT_EQ(serialize_server_list_result({{}, true, ""}), R"({"servers":[],"fromCache":true,"error":""})");
  EXPECT_EQ(serialize_directory_errors({}), R"({"errors":[]})");
  EXPECT_EQ(serialize_directory_errors({{"https://a.example: x", "https://b.example: \"y\""}}),
            R"({"errors":["https://a.example: x","https://b.example: \"y\""]})");
  EXPECT_EQ(serialize_publish_report({}), R"({"published":[],"skipped":[],"errors":[]})");
  // An absent username is written as null, so the key is there either way.
  EXPECT_EQ(serialize_directory_entry_outcome(DirectoryEntryOutcome<AdminEntry>{{"u", std::nullopt}, {}}),
            R"({"data":{"uuid":"u","username":null},"errors":[]})");
  EXPECT_EQ(serialize_directory_entry_outcome(DirectoryEntryOutcome<WhitelistEntry>{{"u", "Alex"}, {"e"}}),
            R"({"data":{"uuid":"u","username":"Alex"},"errors":["e"]})");
  EXPECT_EQ(serialize_server_outcome({listing("n", "m"), {}}),
            R"({"data":{"id":"n","name":"n","description":null,"bannerUrl":null,"tags":[],"minecraftVersion":"",)"
            R"("loader":"","manifestUrl":"m","visibility":"","isOwner":false,"isAdmin":false,"isManual":true,)"
            R"("sourceDirectory":null,"address":null},"errors":[]})");
}

TEST(DirectoryResults, LiveFilterKeepsDuplicatesCacheFilterOnlyTheFirst) {
  const std::vector<app::ServerListing> manual = {listing("One", "m1"), listing("Two", "m1"), listing("Listed", "m2")};
  // Const, because filter_listings only reads it. One and Two share m1 and both pass, since
  // accepting One leaves no trace in the set.
  const std::set<std::string> listed = {"m2"};
  std::vector<app::ServerListing> live;
  filter_listings(manual, "", listed, live);
  EXPECT_EQ(names(live), (std::vector<std::string>{"One", "Two"}));
  EXPECT_EQ(listed.size(), 1u);

  // Not const: accepting One takes m1, which then blocks Two. Listed is blocked from the start by
  // m2.
  std::set<std::string> cached = {"m2"};
  std::vector<app::ServerListing> from_cache;
  collect_new_listings(manual, "", cached, from_cache);
  EXPECT_EQ(names(from_cache), (std::vector<std::string>{"One"}));
}

TEST(DirectoryResults, QueryDecidesAndOnlyMatchingListingsBlock) {
  // The caller's set holds only entries that matched the query: "m2" belongs to
  // a listing that did not, so the manual server sharing it stays.
  const std::vector<app::ServerListing> manual = {listing("Survival World", "m2"), listing("Creative", "m3"),
                                                  listing("Other", "m4", {"SURVIVAL"})};
  for (bool live : {true, false}) {
    // New for each pass, so neither filter sees manifests left by the other.
    std::set<std::string> set;
    std::vector<app::ServerListing> out;
    if (live)
      filter_listings(manual, "survival", set, out);
    else
      collect_new_listings(manual, "survival", set, out);
    // Survival World matches by name and Other by its tag, both regardless of case. Creative
    // matches in neither.
    EXPECT_EQ(names(out), (std::vector<std::string>{"Survival World", "Other"})) << live;
  }
}

}  // namespace
}  // namespace tarnavel::directory
