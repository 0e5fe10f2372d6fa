/*
 * Pins how a Forge or NeoForge build is picked from a list, working purely on strings held in the
 * test. The Forge side parses the version list and the promotions, chooses a build from them, and
 * matches a bare version to the name it is listed under. The NeoForge side goes from game version
 * to prefix, from metadata text to versions, through the prefix filter, and then to the selection.
 * Errors are compared as displayed sentences, so their wording is part of what is held fixed.
 */
#include "corvane/loader/forge_builds.hpp"
#include "corvane/loader/neoforge_builds.hpp"

#include <gtest/gtest.h>

namespace corvane::loader {
namespace {

// Folds success and failure into one string so that a table row can hold either; the "error: "
// prefix keeps a failure from passing for a build name.
std::string choose(const std::string& requested, const std::string& game, const std::vector<std::string>& list,
                   const std::optional<Promotions>& promos) {
  auto r = choose_forge_version(requested, game, list, promos);
  return r ? *r : "error: " + r.error().display();
}

TEST(ForgeBuilds, Choice) {
  // The second listing ends in the game version again. A promotion of 14.23.5.2860 makes
  // 1.12.2-14.23.5.2860, which equals neither entry and has to be matched through that suffix.
  const std::vector<std::string> list = {"1.12.2-14.23.5.2859", "1.12.2-14.23.5.2860-1.12.2"};
  // The recommended build is the newer one and the latest the older, so mixing up the keys or
  // taking the last entry gives a wrong row.
  const Promotions both{{{"1.12.2-recommended", "14.23.5.2860"}, {"1.12.2-latest", "14.23.5.2859"}}};
  const Promotions latest_only{{{"1.12.2-latest", "14.23.5.2860"}}};
  struct Case {
    std::string requested, game;
    std::vector<std::string> list;
    std::optional<Promotions> promos;
    std::string result;
  };
  const Case cases[] = {
      // A promotion finds its suffixed listing.
      {"recommended", "1.12.2", list, both, "1.12.2-14.23.5.2860-1.12.2"},
      {"latest", "1.12.2", list, both, "1.12.2-14.23.5.2859"},
      {"recommended", "1.12.2", list, latest_only, "1.12.2-14.23.5.2860-1.12.2"},
      // Without promotions: the last listed build.
      {"recommended", "1.12.2", list, std::nullopt, "1.12.2-14.23.5.2860-1.12.2"},
      // Explicit versions are taken exactly.
      {"1.12.2-14.23.5.2859", "1.12.2", list, both, "1.12.2-14.23.5.2859"},
      {"1.12.2-14.23.5.2860", "1.12.2", list, both,
       "error: loader version not found: Forge build 1.12.2-14.23.5.2860 not found for 1.12.2. Available: "
       "1.12.2-14.23.5.2859, 1.12.2-14.23.5.2860-1.12.2"},
      {"latest", "1.19", {}, std::nullopt, "error: loader version not found: No Forge builds for 1.19"},
      {"1.19-41.0.1",
       "1.19",
       {},
       std::nullopt,
       "error: loader version not found: Forge build 1.19-41.0.1 not found for 1.19. Available: "},
      // A promotion naming a build that is not listed.
      {"latest",
       "1.19",
       {},
       Promotions{{{"1.19-latest", "41.0.1"}}},
       "error: loader version not found: Forge build 1.19-41.0.1 not found for 1.19. Available: "},
  };
  for (const Case& k : cases) EXPECT_EQ(choose(k.requested, k.game, k.list, k.promos), k.result) << k.requested;
}

TEST(ForgeBuilds, Documents) {
  auto list = parse_forge_version_list(R"({"1.12.2":["a","b"],"1.19":[]} )");
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(list->at("1.12.2"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(list->at("1.19").empty());
  EXPECT_FALSE(parse_forge_version_list(R"({"a":[1]})"));
  EXPECT_FALSE(parse_forge_version_list("<html>"));

  // A key repeated inside promos is legal and its last value wins, while a repeated promos field
  // is an error.
  auto promos = parse_promotions(R"({"homepage":"x","promos":{"1.7.10-latest":"a","1.7.10-latest":"b"}})");
  ASSERT_TRUE(promos) << promos.error().message();
  EXPECT_EQ(promos->promos.at("1.7.10-latest"), "b");
  EXPECT_TRUE(parse_promotions(R"([{"k":"v"}])"));
  // The text is seven characters long: the field is known to be missing at the closing brace.
  EXPECT_EQ(parse_promotions(R"({"x":1})").error().message(), "missing field `promos` at line 1 column 7");
  // Column 21 is the closing quote of the second key.
  EXPECT_EQ(parse_promotions(R"({"promos":{},"promos":{}})").error().message(),
            "duplicate field `promos` at line 1 column 21");

  // The built-in copy decodes (empty unless one was embedded).
  EXPECT_TRUE(parse_forge_version_list(builtin_forge_version_list()));
}

TEST(ForgeBuilds, MatchVersion) {
  const std::vector<std::string> listed = {"1.7.10-10.13.4.1614-1.7.10", "1.8-11.14.4.1563"};
  EXPECT_EQ(match_forge_version("1.7.10-10.13.4.1614", "1.7.10", listed), "1.7.10-10.13.4.1614-1.7.10");
  EXPECT_EQ(match_forge_version("1.8-11.14.4.1563", "1.8", listed), "1.8-11.14.4.1563");
  // With no match the request comes back unchanged, not as an error.
  EXPECT_EQ(match_forge_version("1.8-1", "1.8", listed), "1.8-1");
}

TEST(NeoForgeBuilds, PrefixAndMetadata) {
  const std::pair<std::string_view, std::string_view> prefixes[] = {
      {"1.21.1", "21.1."},     {"1.21", "21.0."},     {"1.20.2", "20.2."}, {"26.1", "26.1."},
      {"24w14a", "24w14a.0."}, {"1.20.1.5", "20.1."}, {"", ".0."}};
  for (auto [game, prefix] : prefixes) EXPECT_EQ(neoforge_version_prefix(game), prefix) << game;

  // The second version has no closing tag, so it is left out.
  EXPECT_EQ(maven_metadata_versions("<versioning><versions><version> 21.1.1 </version><version>21.1.2</versions>"),
            (std::vector<std::string>{"21.1.1"}));
  EXPECT_EQ(maven_metadata_versions(R"(<version a="1">x</version><version></version><version>b</version>)"),
            (std::vector<std::string>{"", "b"}));
  EXPECT_TRUE(maven_metadata_versions("<versions></versions>").empty());

  // The dot that ends the prefix keeps 21.10.3 out of 21.1.
  EXPECT_EQ(filter_versions_by_prefix({"21.1.1", "21.10.3", "21.1.2", "1.21.1-x"}, "21.1."),
            (std::vector<std::string>{"21.1.1", "21.1.2"}));
}

TEST(NeoForgeBuilds, Select) {
  const std::vector<std::string> list = {"21.1.1", "21.1.2", "21.1.3-beta"};
  EXPECT_EQ(select_neoforge_version("recommended", list).value(), "21.1.2");
  EXPECT_EQ(select_neoforge_version("latest", list).value(), "21.1.3-beta");
  EXPECT_EQ(select_neoforge_version("21.1.1", list).value(), "21.1.1");
  EXPECT_EQ(select_neoforge_version("21.1.9", list).error().display(),
            "loader version not found: NeoForge build 21.1.9 not found. Available: 21.1.1, 21.1.2, 21.1.3-beta");
  // With betas alone, recommended falls back to the last of them.
  EXPECT_EQ(select_neoforge_version("recommended", {"21.1.1-beta", "21.1.2-beta"}).value(), "21.1.2-beta");
}

}  // namespace
}  // namespace corvane::loader
