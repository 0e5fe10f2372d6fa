/*
 * Checks how version strings are split, ordered, bumped, matched and compared for equality, with
 * expected results held in tables. Split components feed comparison and bumping, while the Maven
 * and predicate parsers turn text into a VersionRequirement that version_req_matches tests against
 * split versions. The table loops print the failing input or expected text, and they assert that a
 * parse succeeded before reading its requirement.
 */
#include "modcheck/version.hpp"

#include <gtest/gtest.h>

namespace modcheck {
namespace {

using VC = VersionComponent;

// A change between digits and letters ends a component even without a separator, so rc2 gives the
// text rc and the number 2. The part from the plus sign on yields no components.
TEST(ModCheckVersion, SplitsIntoNumbersAndLetterRuns) {
  struct Case {
    std::string_view in;
    std::vector<VC> out;
  };
  // A number too large for 64 bits is held at 18446744073709551615 instead of wrapping. A digit
  // outside ASCII and the invalid byte 0xFF act as separators. The literal with 0xFF is cut in two
  // because the hex escape would otherwise swallow the 2 that follows.
  const Case cases[] = {
      {"1.20.1", {VC::make_number(1), VC::make_number(20), VC::make_number(1)}},
      {"1.0.0-rc.2",
       {VC::make_number(1), VC::make_number(0), VC::make_number(0), VC::make_text("rc"), VC::make_number(2)}},
      {"rc2", {VC::make_text("rc"), VC::make_number(2)}},
      {" 1.19.2-forge-43.2.0+mc ",
       {VC::make_number(1), VC::make_number(19), VC::make_number(2), VC::make_text("forge"), VC::make_number(43),
        VC::make_number(2), VC::make_number(0)}},
      {"", {}},
      {"007_Beta", {VC::make_number(7), VC::make_text("Beta")}},
      {"99999999999999999999.1", {VC::make_number(18446744073709551615u), VC::make_number(1)}},
      {"1.0\xC3\xA9t\xC3\xA9",
       {VC::make_number(1), VC::make_number(0), VC::make_text("\xC3\xA9t\xC3\xA9")}},  // é is alphabetic
      {"2\xD9\xA3x", {VC::make_number(2), VC::make_text("x")}},                        // Arabic-Indic 3 separates
      {"1\xFF"
       "2",
       {VC::make_number(1), VC::make_number(2)}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_version(c.in).components, c.out) << c.in;
  EXPECT_EQ(split_version(" 1.0+build ").text, "1.0+build");
}

TEST(ModCheckVersion, Ordering) {
  struct Case {
    std::string_view a, b;
    int order;
  };
  // A missing component counts as zero against a number, so 1.0 equals 1.0.0, yet ranks above
  // text, so 1.0 is newer than 1.0-beta. Numbers also rank above text, and letters compare with
  // case: a (0x61) sorts after B (0x42).
  const Case cases[] = {
      {"1.0-beta", "1.0", -1},    {"1.0.0-rc1", "1.0.0-rc2", -1},
      {"1.0.0-rc1", "1.0.0", -1}, {"1.0+build.7", "1.0", 0},
      {"1.10", "1.9", 1},         {"1.0", "1.0.0", 0},
      {"1.0.1", "1.0.beta", 1},   {"1.0.0.0.1", "1", 1},
      {"1.0a", "1.0B", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compare_components(split_version(c.a).components, split_version(c.b).components), c.order)
        << c.a << " vs " << c.b;
}

// Raises the component at index n and cuts off what follows: 1.2.3 at index 1 gives 1.3. Text is
// not counted, so 1, beta, 2 at index 1 raises the 2; an index past the end starts from zero,
// turning 1 into 1.1.
TEST(ModCheckVersion, Bump) {
  struct Case {
    std::vector<VC> in;
    std::size_t n;
    std::string_view out;
  };
  // Adding one here would wrap to zero, so the bump carries into the component before it and 1.max
  // becomes 2. When the first component is at max too, there is nowhere left to carry and it stays
  // at max.
  const std::uint64_t max = 18446744073709551615u;
  const Case cases[] = {
      {{VC::make_number(1), VC::make_number(2), VC::make_number(3)}, 0, "2"},
      {{VC::make_number(1), VC::make_number(2), VC::make_number(3)}, 1, "1.3"},
      {{VC::make_number(1)}, 1, "1.1"},
      {{VC::make_number(0), VC::make_number(2), VC::make_number(3)}, 0, "1"},
      {{VC::make_number(1), VC::make_text("beta"), VC::make_number(2)}, 1, "1.3"},
      {{VC::make_number(1), VC::make_number(max)}, 1, "2"},
      {{VC::make_number(max), VC::make_number(max)}, 1, "18446744073709551615"},
  };
  for (const auto& c : cases) EXPECT_EQ(bump_version(c.in, c.n).text, c.out) << c.out;
}

// Whether each version satisfies the requirement.
struct Matches {
  std::string_view requirement;
  std::vector<std::string_view> yes;
  std::vector<std::string_view> no;
};

// Uses EXPECT rather than ASSERT so that one wrong version does not hide the others in the row.
void expect_matches(const VersionRequirement& r, const Matches& m) {
  for (auto v : m.yes) EXPECT_TRUE(version_req_matches(r, split_version(v))) << m.requirement << " ~ " << v;
  for (auto v : m.no) EXPECT_FALSE(version_req_matches(r, split_version(v))) << m.requirement << " !~ " << v;
}

TEST(ModCheckVersion, MavenRanges) {
  // A comma between bracket pairs joins alternatives, and an absent bound leaves its side open. A
  // single version in round brackets behaves as in square ones, so (1.0) accepts 1.0. For [abc,)
  // the version 1 matches because numbers rank above text.
  const Matches cases[] = {
      {"[1.0,2.0)", {"1.0", "1.9.9", "1.0.0"}, {"2.0", "0.9", "2.0.0"}},
      {"(1.0,2.0]", {"2.0", "2.0.0", "1.5"}, {"1.0", "2.1"}},
      {"[1.0]", {"1.0", "1.0.0"}, {"1.0.1", "0.9"}},
      {"(1.0)", {"1.0"}, {"1.1"}},
      {"[,]", {"0", "999"}, {}},
      {"[1.0,2.0),[3.0,)", {"1.5", "3.1"}, {"2.5"}},
      {"[1.0,2.0),", {"1.5"}, {"2.5"}},
      {" [1.20.4 , ] ", {"1.20.4", "1.21"}, {"1.20.3"}},
      {"", {"anything"}, {}},
      {" * ", {"1"}, {}},
      {"[abc,)", {"abd", "1"}, {"abb"}},
  };
  for (const auto& c : cases) {
    auto r = parse_maven_range(c.requirement);
    // The streamed r.error() is evaluated only when the assertion fails, so a successful result is
    // not asked for an error.
    ASSERT_TRUE(r) << c.requirement << ": " << r.error();
    EXPECT_EQ(r->text, c.requirement);
    EXPECT_TRUE(r->notes.empty());
    expect_matches(*r, c);
  }
  // This string has already parsed in the table above, so the result is used unchecked. The open
  // upper end of [3.0,) leaves its alternative with a single bound.
  auto two = parse_maven_range("[1.0,2.0),[3.0,)");
  ASSERT_EQ(two->alternatives.size(), 2u);
  EXPECT_EQ(two->alternatives[0][0].op, BoundOp::AtLeast);
  EXPECT_EQ(two->alternatives[0][1].op, BoundOp::Below);
  EXPECT_EQ(two->alternatives[1].size(), 1u);

  auto bare = parse_maven_range(" 1.2.3 ");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->matches_any);
  EXPECT_EQ(bare->notes, std::vector<std::string>{"'1.2.3' is a bare Maven version (soft requirement) which the "
                                                  "loader treats as matching any version"});
  expect_matches(*bare, {"1.2.3", {"0.1", "9"}, {}});
}

TEST(ModCheckVersion, MavenRangeErrors) {
  // Messages quote the input without its outer spaces. After a closing bracket only a comma or the
  // end may follow, and text after that comma must open another bracket.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"1.2,1.3", "malformed Maven range '1.2,1.3'"},
      {"[]", "malformed Maven range '[]': empty bounds"},
      {"[ ]", "malformed Maven range '[ ]': empty bounds"},
      {"[1.0,2.0", "malformed Maven range '[1.0,2.0': missing closing bracket"},
      {" [1.0,2.0) x", "malformed Maven range '[1.0,2.0) x': unexpected 'x'"},
      {"[1,2),3", "malformed Maven range '[1,2),3': expected '[' or '('"},
      {"[1,2),[3", "malformed Maven range '[1,2),[3': missing closing bracket"},
  };
  for (const auto& [in, message] : cases) {
    auto r = parse_maven_range(in);
    ASSERT_FALSE(r) << in;
    EXPECT_EQ(r.error(), message);
  }
}

TEST(ModCheckVersion, Predicates) {
  // Terms parted by spaces must all hold. The caret ends before the next first component even when
  // that is zero, so ^0.2.3 accepts 0.9, and the tilde ends before the next second one. A leading
  // wildcard makes *.3 match 7. With no version given, ^ ends before 1 and ~ before 0.1.
  const Matches cases[] = {
      {">=1.2 <2", {"1.5", "1.2"}, {"2.0", "1.1"}},
      {"^1.2.3", {"1.9", "1.2.3"}, {"2.0", "1.2.2"}},
      {"^0.2.3", {"0.9"}, {"1.0"}},
      {"~1.2", {"1.2.9", "1.2"}, {"1.3", "1.1"}},
      {"~1.2.3", {"1.2.4"}, {"1.3", "1.2.2"}},
      {"1.2.x", {"1.2.7", "1.2"}, {"1.3", "1.1.9"}},
      {"=1.2.x", {"1.2.7"}, {"1.3"}},
      {"1.x", {"1.9"}, {"2.0"}},
      {"x", {"0.1", "42"}, {}},
      {"*.3", {"7"}, {}},
      {"1.0-", {"1.0", "1.0.0"}, {"1.0.1", "1.0-beta"}},
      {">1.0 <=1.5", {"1.5", "1.0.1"}, {"1.0", "1.6"}},
      {"=1.20.1", {"1.20.1"}, {"1.20"}},
      {"  ", {"1"}, {}},
      {"*", {"1"}, {}},
      {"^", {"0.5"}, {"1"}},
      {"~", {"0.0.9"}, {"0.1"}},
  };
  for (const auto& c : cases) {
    auto r = parse_version_predicate(c.requirement);
    ASSERT_TRUE(r) << c.requirement << ": " << r.error();
    EXPECT_EQ(r->text, c.requirement);
    expect_matches(*r, c);
  }
}

TEST(ModCheckVersion, PredicateErrors) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {">=1.x", "wildcards cannot be combined with comparison operators: '>=1.x'"},
      {">=", "malformed version predicate '>='"},
      {"1.0 <", "malformed version predicate '<'"},
      {"=", "malformed version predicate '='"},
      {"-", "malformed version predicate '-'"},
      {"abc", "'abc' does not look like a version"},
      {">=1.0 <beta", "'<beta' does not look like a version"},
  };
  for (const auto& [in, message] : cases) {
    auto r = parse_version_predicate(in);
    ASSERT_FALSE(r) << in;
    EXPECT_EQ(r.error(), message);
  }
}

TEST(ModCheckVersion, PredicateLists) {
  auto r = parse_predicate_alternatives({"1.18.x", "1.19.x"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "1.18.x || 1.19.x");
  expect_matches(*r, {"", {"1.19.2", "1.18"}, {"1.20", "1.17.1"}});
  auto empty = parse_predicate_alternatives({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->matches_any);
  EXPECT_EQ(empty->text, "");
  auto any = parse_predicate_alternatives({"1.18.x", "*"});
  ASSERT_TRUE(any);
  EXPECT_TRUE(any->matches_any);
  // Two entries are faulty here, and the error returned is that of the first.
  auto bad = parse_predicate_alternatives({"1.18.x", "abc", ">=x.1"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "'abc' does not look like a version");
}

TEST(ModCheckVersion, PredicateListsKeepWhatParses) {
  // With false the entries are alternatives. Faulty ones are reported in order and stay in the
  // text but take no part in matching.
  auto any = parse_predicate_list({"abc", "1.18.x", ">=x.1", "1.20.x"}, false);
  EXPECT_TRUE(any.usable);
  EXPECT_EQ(any.errors, (std::vector<std::string>{"'abc' does not look like a version",
                                                  "wildcards cannot be combined with comparison operators: '>=x.1'"}));
  EXPECT_EQ(any.requirement.text, "abc || 1.18.x || >=x.1 || 1.20.x");
  expect_matches(any.requirement, {"", {"1.18.2", "1.20.1"}, {"1.19", "2.0"}});

  // With true all entries that parse must hold, so the wildcard adds no limit and the range runs
  // from 1.2 up to but not including 2.
  auto every = parse_predicate_list({">=1.2", "*", "<2", "abc"}, true);
  EXPECT_TRUE(every.usable);
  EXPECT_EQ(every.errors.size(), 1u);
  expect_matches(every.requirement, {"", {"1.2", "1.9.9"}, {"1.1", "2.0", "3"}});

  EXPECT_TRUE(parse_predicate_list({"*", ""}, true).requirement.matches_any);
  EXPECT_TRUE(parse_predicate_list({}, true).requirement.matches_any);
  EXPECT_TRUE(parse_predicate_list({"<1", "*"}, false).requirement.matches_any);
  auto none = parse_predicate_list({"abc", ">="}, false);
  EXPECT_FALSE(none.usable);
  EXPECT_EQ(none.errors.front(), "'abc' does not look like a version");
}

TEST(ModCheckVersion, Equality) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  // Between two semantic versions the build part counts, so 1.0.0+a differs from 1.0.0+b. If
  // either side is not one, the components decide, and they carry no build part: 1.0+a equals
  // 1.0+b.
  const Case cases[] = {
      {"1.20.1", "1.20.1", true},    {"1.20", "1.20.0", true},           {"1.0.0+a", "1.0.0+b", false},
      {"1.0+a", "1.0+b", true},      {"1.0.0-rc.1", "1.0.0-rc.1", true}, {"1.0.0-rc.1", "1.0.0-rc.2", false},
      {"1.0", "1.0.0.1", false},     {"1.0-beta", "1.0", false},         {"1.0.0", "1.0.0+b", false},
      {"01.0.0+a", "1.0.0+b", true},  // a leading zero is no semantic version
  };
  for (const auto& c : cases) EXPECT_EQ(versions_equal(c.a, c.b), c.equal) << c.a << " == " << c.b;
  for (std::string_view v : {"1.2.3", "0.0.0-alpha.1+exp.sha.5114f85", "1.0.0-0A.is.legal", "10.20.30"})
    EXPECT_TRUE(is_semantic_version(v)) << v;
  // Outer spaces, empty identifiers and a count of numbers other than three are refused. A purely
  // numeric identifier may not start with zero, so -01 fails while -0A passes above.
  for (std::string_view v : {"1.2", "01.2.3", "1.2.3-01", "1.2.3-", "1.2.3+", "1.2.3-a..b", " 1.2.3", "1.2.3.4"})
    EXPECT_FALSE(is_semantic_version(v)) << v;
}

}  // namespace
}  // namespace modcheck
