// Records read from documents that a server writes as it likes: a member of
// another type than wanted counts as missing, the last of two equal keys
// counts, and what is skipped may be judged as strictly as a full parse.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/json/json.hpp"

namespace probe_lenient {

struct Loose {
  std::optional<std::string> name;
  std::optional<std::uint64_t> count;
};

}  // namespace probe_lenient

template <>
struct platform::json::Record<probe_lenient::Loose> {
  using T = probe_lenient::Loose;
  static constexpr std::string_view name = "Loose";
  static constexpr bool object_only = true;
  static constexpr bool last_wins = true;
  static constexpr auto fields = std::tuple{
      field("name", &T::name).optional().with<WhenType<Codec<std::string>, JsonType::string>>(),
      field("count", &T::count).optional().with<WhenType<Codec<std::uint64_t>, JsonType::number>>(),
  };
};

namespace platform::json {
namespace {

using probe_lenient::Loose;
using Top = WhenType<Codec<Loose>, JsonType::object>;

Result<std::optional<Loose>> loose(std::string_view text, Skipping skipping = Skipping::full) {
  return decode_with<std::optional<Loose>, Top>(text, skipping);
}

TEST(WhenType, AMemberOfAnotherTypeReadsAsMissingAndTheLastKeyCounts) {
  struct Case {
    const char* doc;
    bool object;
    const char* name;  // nullptr: none
    std::optional<std::uint64_t> count;
  };
  const Case cases[] = {
      {R"({"name":"a","count":3})", true, "a", 3},
      {R"({"name":5,"count":"3","other":[{"x":null}]})", true, nullptr, std::nullopt},
      {R"({"name":{"a":1},"count":[1]})", true, nullptr, std::nullopt},
      {R"({"name":"a","name":null})", true, nullptr, std::nullopt},
      {R"({"name":1,"name":"b","count":1,"count":2})", true, "b", 2},
      {R"([{"name":"a"}])", false, nullptr, std::nullopt},
      {R"("text")", false, nullptr, std::nullopt},
      {"null", false, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    auto r = loose(c.doc);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->has_value(), c.object);
    if (!c.object) continue;
    EXPECT_EQ((*r)->name, c.name ? std::optional<std::string>(c.name) : std::nullopt);
    EXPECT_EQ((*r)->count, c.count);
  }
  // A member of the wanted type that its codec refuses still fails.
  EXPECT_FALSE(loose(R"({"count":-1})"));
}

// Skipping::full accepts a document exactly when a full parse does; the
// structural skipping lets what only a conversion would refuse pass.
TEST(Skipping, FullJudgesSkippedMembersAsAFullParse) {
  const std::string deep127 = std::string(126, '[') + std::string(126, ']');
  const std::string deep128 = std::string(127, '[') + std::string(127, ']');
  struct Case {
    std::string doc;
    bool structure_accepts;
  };
  const Case cases[] = {
      {R"({"x":[1,2,{"y":"z"}],"name":"a"})", true},
      {"{\"x\":" + deep127 + "}", true},
      {"{\"x\":" + deep128 + "}", true},
      {"[" + deep127 + "]", true},
      {R"({"x":"\udc00"})", true},
      {R"({"x":"\ud800x"})", true},
      {R"({"x":"\ud83d\ude00"})", true},
      {R"({"x":{"\udc00":1}})", true},
      {R"({"x":1e400})", true},
      {R"({"x":-1e400,"y":1e-400})", true},
      {std::string(R"({"x":")") + std::string(400, '9') + "\"}", true},
      {R"({"x":)" + std::string(400, '9') + "}", true},
      {"{\"x\":\"a\xFF\"}", false},
      {R"({"x":[1,]})", false},
      {R"({"x":01})", false},
      {R"({"x":1} x)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc.substr(0, 60));
    EXPECT_EQ(loose(c.doc).has_value(), parse(c.doc).has_value());
    EXPECT_EQ(loose(c.doc, Skipping::structure).has_value(), c.structure_accepts);
  }
  // Within the limit, skipped containers count from where the skip starts.
  auto nested = loose("{\"x\":" + std::string(126, '[') + std::string(126, ']') + "}");
  EXPECT_TRUE(nested);
  auto too_deep = loose("{\"x\":" + deep128 + "}");
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().message(), "recursion limit exceeded at line 1 column 132");
}

}  // namespace
}  // namespace platform::json
