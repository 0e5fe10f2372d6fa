/*
 * Pins down what the JSON reader accepts, the exact text and position of its errors, and the
 * values it builds. Syntax cases run through one table; separate tests cover the error detail, the
 * nesting limit, number kinds, repeated keys and escapes. Each test hands text to parse and
 * inspects the result, in the duplicate-key test also by writing the value back. The tests share
 * no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/json/json.hpp"

namespace platform::json {
namespace {

// The message is compared whole, so a change in wording or in the position breaks a case just as a
// change in acceptance does.
struct SyntaxCase {
  std::string input;
  std::string message;  // empty: the document parses
};

TEST(Reader, SyntaxErrorsNameThePosition) {
  // Lines and columns count from 1 and columns count bytes. An unexpected character is named by
  // its own column, while a text that ends early gives the last column read, so empty input gives
  // 0. A comma before a closer is reported at the closer: column 8 for the object, not 7. Bad
  // UTF-8 in a string is reported at the closing quote, so one bad byte gives column 3 and three
  // give 5.
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[,1]", "expected value at line 1 column 2"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"1 x", "trailing characters at line 1 column 3"},
      {"[1]\n  x", "trailing characters at line 2 column 3"},
      {"{}\n\n\n", ""},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12G4")", "invalid escape at line 1 column 7"},
      {R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\uD800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\uD800x")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\uD83D\uDE00")", ""},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"\"caf\xC3\xA9\"", ""},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"1e-400", ""},
      {"123456789012345678901234567890", ""},
  };
  for (const auto& c : cases) {
    auto r = parse(c.input);
    if (c.message.empty()) {
      EXPECT_TRUE(r.has_value()) << c.input << ": " << (r ? "" : r.error().message());
    } else {
      // Stops the test here if the text parsed, since the next line reads the error.
      ASSERT_FALSE(r.has_value()) << c.input;
      EXPECT_EQ(r.error().message(), c.message) << c.input;
    }
  }
}

TEST(Reader, ErrorCarriesDescriptionAndPosition) {
  auto r = parse("[1,\n 2,\n x]");
  ASSERT_FALSE(r);
  // The position is also available as numbers, so callers need not take the message apart. On the
  // third line a space precedes the x, hence column 2.
  const ErrorInfo* info = r.error().detail<ErrorInfo>();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->description, "expected value");
  EXPECT_EQ(info->line, 3u);
  EXPECT_EQ(info->column, 2u);
}

TEST(Reader, NestingLimitCountsTheOutermost) {
  // Builds depth opening brackets and as many closing ones, so the only thing that can fail is the
  // depth.
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse(nested(127)));
  auto r = parse(nested(128));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "recursion limit exceeded at line 1 column 128");
  // The reader gives up at the 128th bracket and does not go on through the rest, so hostile depth
  // cannot exhaust the stack.
  auto deep = parse(std::string(100000, '['));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  // Each level is five bytes long, so 127 levels take 635 bytes and the 128th brace stands at
  // column 636. Objects thus share the limit with arrays.
  for (int i = 0; i < 128; ++i) objects += R"({"a":)";
  EXPECT_EQ(parse(objects).error().message(), "recursion limit exceeded at line 1 column 636");
}

TEST(Reader, NumbersKeepTheirKind) {
  // Integers without a sign become u64 and negative ones i64. One past either end of the range
  // falls back to f64 instead of failing.
  EXPECT_EQ(parse("18446744073709551615")->kind(), Value::Kind::u64);
  EXPECT_EQ(*parse("18446744073709551615")->as_u64(), UINT64_MAX);
  EXPECT_EQ(parse("18446744073709551616")->kind(), Value::Kind::f64);
  EXPECT_EQ(*parse("-9223372036854775808")->as_i64(), INT64_MIN);
  EXPECT_EQ(parse("-9223372036854775809")->kind(), Value::Kind::f64);
  // An integer cannot hold a negative zero, so this becomes f64. The sign bit is tested because
  // -0.0 compares equal to 0.0.
  EXPECT_EQ(parse("-0")->kind(), Value::Kind::f64);
  EXPECT_TRUE(std::signbit(*parse("-0")->as_f64()));
  EXPECT_EQ(parse("10")->kind(), Value::Kind::u64);
  EXPECT_EQ(parse("-3")->kind(), Value::Kind::i64);
  EXPECT_EQ(*parse("1.5e3")->as_f64(), 1500.0);
  EXPECT_EQ(*parse("0.1")->as_f64(), 0.1);
}

TEST(Reader, DuplicateKeysKeptOrLastWins) {
  auto last = parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(last);
  // The later value replaces the earlier one in place: a holds 3 but still comes before b.
  EXPECT_EQ(write(*last), R"({"a":3,"b":2})");
  auto kept = parse(R"({"a":1,"b":2,"a":3})", {Duplicates::keep});
  ASSERT_TRUE(kept);
  EXPECT_EQ(write(*kept), R"({"a":1,"b":2,"a":3})");
  // With both members kept, a lookup by key finds the last one, which agrees with last-wins.
  EXPECT_EQ(*kept->find("a")->as_u64(), 3u);
  // Large objects take the indexed path; the order of first appearance stays.
  std::string big = "{";
  // Each member ends in a comma, so the repeated k3 can follow directly. The result must still
  // have 40 members, with the new value at index 3.
  for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  big += R"("k3":"again"})";
  auto b = parse(big);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->if_object()->size(), 40u);
  EXPECT_EQ(*(*b->if_object())[3].second.if_string(), "again");
}

TEST(Reader, EscapesAreResolved) {
  auto v = parse(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u0041", "\ud83d\ude00"])");
  ASSERT_TRUE(v);
  const Array& a = *v->if_array();
  EXPECT_EQ(*a[0].if_string(), "\"\\/\b\f\n\r\t");
  // The expected literal is split because a hex escape takes in every hex digit after it, and the
  // A would become part of it.
  EXPECT_EQ(*a[1].if_string(),
            "\xC3\xA9"
            "A");
  // The surrogate pair must join into one code point, written as four bytes of UTF-8.
  EXPECT_EQ(*a[2].if_string(), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace platform::json
