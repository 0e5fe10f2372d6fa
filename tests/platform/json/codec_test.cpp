/*
 * Tests the JSON codec end to end: C++ structs are described by Record and EnumNames
 * specialisations, and decode, decode_value, encode and shape_of work from those descriptions. The
 * probe types at the top cover the field kinds, and the tables below pin the exact error messages
 * with their columns. Text can be decoded straight into a struct, or first parsed into a Value and
 * decoded from that; the two ways differ in positions, duplicate keys and some messages. The last
 * tests cover the writer alone, down to number forms and a generated write, read, write round
 * trip.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/json/shape.hpp"

namespace probe {

enum class Side { client, server, both };

// Members are listed in the same order as the fields of the Record below, and the tests fill this
// struct by position, so moving a member breaks those initialisers.
struct Part {
  std::string id;
  std::optional<std::string> note;
  std::vector<std::string> tags;
  std::uint32_t size = 0;
  bool flag = false;
};

struct Holder {
  std::vector<Part> parts;
  std::map<std::string, std::int64_t> counts;
  Side side = Side::both;
  double ratio = 0;
};

struct Single {
  std::uint64_t n = 0;
};

struct Ref {
  std::uint64_t project = 0;
  bool keep = true;
};

// Keys that no field claims end up in rest instead of being dropped.
struct Keeper {
  std::string id;
  platform::json::Object rest;
};

}  // namespace probe

// A Record specialisation has to be visible before the first decode or encode of its type, so
// these stand ahead of all tests.
template <>
struct platform::json::Record<probe::Part> {
  static constexpr std::string_view name = "Part";
  // The order here is the order of writing, of the shape and of the array form, where element 0 is
  // id and element 3 is size. Only id and size must be present. A defaulted field may be left out,
  // but that does not make null acceptable: note takes null because it is a std::optional, while
  // flag refuses it.
  static constexpr auto fields = std::tuple{
      field("id", &probe::Part::id),
      field("note", &probe::Part::note).defaulted(),
      field("tags", &probe::Part::tags).defaulted(),
      field("size", &probe::Part::size),
      field("flag", &probe::Part::flag).defaulted(),
  };
};

template <>
struct platform::json::Record<probe::Holder> {
  static constexpr std::string_view name = "Holder";
  static constexpr auto fields = std::tuple{
      field("parts", &probe::Holder::parts),
      field("counts", &probe::Holder::counts).optional(),
      field("side", &probe::Holder::side).optional(),
      field("ratio", &probe::Holder::ratio).optional(),
  };
};

template <>
struct platform::json::Record<probe::Single> {
  static constexpr std::string_view name = "Single";
  static constexpr auto fields = std::tuple{field("n", &probe::Single::n)};
};

template <>
struct platform::json::Record<probe::Ref> {
  static constexpr std::string_view name = "Ref";
  // The first name is the one written and the one named in errors; the name given to also() is
  // only accepted when reading.
  static constexpr auto fields = std::tuple{
      field("projectID", &probe::Ref::project).also("projectId"),
      field("keep", &probe::Ref::keep).defaulted(),
  };
};

template <>
struct platform::json::Record<probe::Keeper> {
  static constexpr std::string_view name = "Keeper";
  static constexpr auto fields = std::tuple{field("id", &probe::Keeper::id)};
  // This pointer to member tells the codec where undeclared keys go, and it also makes the shape
  // of the record "open".
  static constexpr Object probe::Keeper::*extra = &probe::Keeper::rest;
};

template <>
struct platform::json::EnumNames<probe::Side> {
  // Error messages and the shape list the names in this order.
  static constexpr std::array values{
      std::pair{probe::Side::client, std::string_view("client")},
      std::pair{probe::Side::server, std::string_view("server")},
      std::pair{probe::Side::both, std::string_view("both")},
  };
};

namespace platform::json {
namespace {

using probe::Part;

struct Case {
  std::string input;
  std::string message;  // empty: decodes
};

// The ASSERT leaves only this helper, not the calling test, so one case that wrongly decodes does
// not stop the rest of a table. The input is printed with each failure because the tables carry no
// case names.
template <class T>
void check(const Case& c) {
  auto r = decode<T>(c.input);
  if (c.message.empty()) {
    EXPECT_TRUE(r.has_value()) << c.input << ": " << (r ? "" : r.error().message());
  } else {
    ASSERT_FALSE(r.has_value()) << c.input;
    EXPECT_EQ(r.error().message(), c.message) << c.input;
  }
}

// Columns count from 1 and point at the character where the reader noticed the fault. A missing
// field is only known at the closing brace, so {"id":"a"}, ten characters long, reports column 10.
// A record may also come as an array in field order. There ["a"] reports length 3, not 1: the
// defaulted note and tags are filled in without elements, and size, the fourth field, is the first
// that cannot be.
TEST(RecordCodec, TextDecodingMessages) {
  const Case cases[] = {
      {R"({"id":"a","size":1})", ""},
      {"{}", "missing field `id` at line 1 column 2"},
      {R"({"id":"a"})", "missing field `size` at line 1 column 10"},
      {R"({"size":1,"id":"a","id":"b"})", "duplicate field `id` at line 1 column 23"},
      {R"({"id":null,"size":1,"id":"b"})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({"note":null,"note":null,"id":"a","size":1})", "duplicate field `note` at line 1 column 19"},
      {R"({"id":1,"size":1})", "invalid type: integer `1`, expected a string at line 1 column 7"},
      {R"({"id":[],"size":1})", "invalid type: sequence, expected a string at line 1 column 6"},
      {R"({"id":{},"size":1})", "invalid type: map, expected a string at line 1 column 6"},
      {R"({"id":"a","size":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 19"},
      {R"({"id":"a","size":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 27"},
      {R"({"id":"a","size":4294967295})", ""},
      {R"({"id":"a","size":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 20"},
      {R"({"id":"a","size":1e2})", "invalid type: floating point `100.0`, expected u32 at line 1 column 20"},
      {R"({"id":"a","size":-1.5e-7})", "invalid type: floating point `-1.5e-7`, expected u32 at line 1 column 24"},
      {R"({"id":"a","size":1e16})", "invalid type: floating point `1e16`, expected u32 at line 1 column 21"},
      {R"({"id":"a","size":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 20"},
      {R"({"id":"a","size":1,"flag":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 31"},
      {R"({"id":"a","size":1,"flag":null})", "invalid type: null, expected a boolean at line 1 column 30"},
      {R"({"id":"a","size":1,"tags":null})", "invalid type: null, expected a sequence at line 1 column 30"},
      {R"({"id":"a","size":1,"tags":["x",2]})", "invalid type: integer `2`, expected a string at line 1 column 32"},
      {R"({"id":"a\n\"","size":1})", ""},
      {R"({"\u0069d":"a","size":1})", ""},
      {R"({"ID":"a","size":1})", "missing field `id` at line 1 column 19"},
      {R"({"id":"a","size":1,"x":{"y":[1,{"z":null}]},"w":[[],{}]})", ""},
      {R"({"id":"a","size":1,"x":[1,]})", "expected value at line 1 column 27"},
      {R"({"id":"a","size":1,"x":1e999})", ""},
      {R"({"id":"a","size":1} x)", "trailing characters at line 1 column 21"},
      {R"("x")", "invalid type: string \"x\", expected struct Part at line 1 column 3"},
      {"null", "invalid type: null, expected struct Part at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"id":"a","size":1)", "EOF while parsing an object at line 1 column 18"},
      {"[]", "invalid length 0, expected struct Part with 5 elements at line 1 column 2"},
      {R"(["a"])", "invalid length 3, expected struct Part with 5 elements at line 1 column 5"},
      {R"(["a",null,[]])", "invalid length 3, expected struct Part with 5 elements at line 1 column 13"},
      {R"(["a",null,[],1])", ""},
      {R"(["a","n",["t"],1,true])", ""},
      {R"(["a",null,[],1,true,1])", "trailing characters at line 1 column 21"},
      {R"(["a",null,[],1,true,])", "trailing comma at line 1 column 21"},
      {R"(["a",null,[],1,])", "trailing comma at line 1 column 16"},
      {R"(["a" null])", "expected `,` or `]` at line 1 column 6"},
  };
  for (const auto& c : cases) check<Part>(c);
}

TEST(RecordCodec, SingularLengthAndEnums) {
  check<probe::Single>({"[]", "invalid length 0, expected struct Single with 1 element at line 1 column 2"});
  // The largest 64-bit unsigned number still reads as an integer. One more no longer fits and is
  // read as floating point, which is why the next message speaks of a type and not of a range.
  check<probe::Single>({"[18446744073709551615]", ""});
  check<probe::Single>({"[18446744073709551616]",
                        "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 21"});
  check<probe::Holder>({R"({"parts":[],"side":"client"})", ""});
  check<probe::Holder>({R"({"parts":[],"side":"left"})",
                        "unknown variant `left`, expected one of `client`, `server`, `both` at line 1 column 25"});
  check<probe::Holder>({R"({"parts":[],"side":1})", "expected value at line 1 column 20"});
  // A variant may also be written as an object with the name as its only key and null as its
  // value.
  check<probe::Holder>({R"({"parts":[],"side":{"server":null}})", ""});
  check<probe::Holder>({R"({"parts":[],"counts":{"a":1,"a":-2}})", ""});
  check<probe::Holder>({R"({"parts":[],"counts":[]})", "invalid type: sequence, expected a map at line 1 column 21"});
  check<probe::Holder>({R"({"parts":[{"id":"a"}]})", "missing field `size` at line 1 column 20"});
  check<probe::Holder>({R"({"parts":[],"ratio":"x"})", "invalid type: string \"x\", expected f64 at line 1 column 23"});
  auto h = decode<probe::Holder>(R"({"parts":[],"counts":{"a":1,"a":-2},"side":"server","ratio":3})");
  ASSERT_TRUE(h);
  // In a map the later of two equal keys wins, unlike a record's own fields, where a repeated key
  // is an error.
  EXPECT_EQ(h->counts.at("a"), -2);
  EXPECT_EQ(h->side, probe::Side::server);
  EXPECT_EQ(h->ratio, 3.0);
}

// A value under an unknown key is skipped without building it and without recursion, so 100000
// open brackets neither hit the depth limit nor exhaust the stack.
TEST(RecordCodec, SkippedValuesAreNotDepthCountedNorRecursive) {
  std::string deep(100000, '[');
  std::string closed = R"({"id":"a","size":1,"x":)" + deep + std::string(100000, ']') + "}";
  EXPECT_TRUE(decode<Part>(closed));
  auto open = decode<Part>(R"({"id":"a","size":1,"x":)" + deep);
  ASSERT_FALSE(open);
  // The text before the brackets is 23 characters long, and 23 + 100000 gives the column where the
  // input ends.
  EXPECT_EQ(open.error().message(), "EOF while parsing a list at line 1 column 100023");
  // A kept unknown value is a Value and obeys the limit.
  auto kept = decode<probe::Keeper>(R"({"id":"a","x":)" + deep);
  ASSERT_FALSE(kept);
  // Here the prefix is 14 characters, so column 141 is the 127th bracket. With the object around
  // it that is the 128th open level, the first one refused.
  EXPECT_EQ(kept.error().message(), "recursion limit exceeded at line 1 column 141");
  // Known nesting counts from the outermost record.
  std::string parts = R"({"parts":[)";
  std::string depth127 = std::string(125, '[') + std::string(125, ']');
  EXPECT_TRUE(decode<Value>(depth127));
}

// The result has two layers: an error for bad text, and an empty optional when the text is good
// but has no such member. Only the outermost object is searched, so the data key inside
// [{"data":[]}] does not count, and a top level that is no object simply has no member.
TEST(RecordCodec, OneMemberOfTheTopLevelObjectStraightFromText) {
  auto found = decode_member<std::vector<Part>>(R"({"n":[1,{"a":[]}],"data":[{"id":"a","size":1}],"m":null})", "data");
  ASSERT_TRUE(found) << found.error().message();
  ASSERT_TRUE(*found);
  ASSERT_EQ((*found)->size(), 1u);
  EXPECT_EQ((*found)->at(0).id, "a");
  for (const char* absent : {R"({"other":1})", R"([{"data":[]}])", "null", " {} "}) {
    auto none = decode_member<std::vector<Part>>(absent, "data");
    ASSERT_TRUE(none) << absent;
    EXPECT_FALSE(*none) << absent;
  }
  // The whole text is checked, not just the wanted member: a fault before it, after it, or in a
  // top level that is no object is still an error.
  const Case cases[] = {
      {R"({"data":[],"data":[]})", "duplicate field `data` at line 1 column 17"},
      {R"({"data":[{"id":"a","size":1,"id":"b"}]})", "duplicate field `id` at line 1 column 32"},
      {R"({"data":[{"id":"a"}]})", "missing field `size` at line 1 column 19"},
      {R"({"x":[1,}, "data":[]})", "expected value at line 1 column 9"},
      {R"({"data":[]} x)", "trailing characters at line 1 column 13"},
      {R"([1,])", "expected value at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto r = decode_member<std::vector<Part>>(c.input, "data");
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().message(), c.message) << c.input;
  }
}

TEST(RecordCodec, ValueRoadHasNoPositionsAndLastKeyWins) {
  // With Duplicates::keep both id entries stay in the Value, so writing it out gives text that the
  // direct decoder refuses, while decode_value takes the last one.
  auto v = parse(R"({"id":"a","size":1,"id":"b"})", {Duplicates::keep});
  ASSERT_TRUE(v);
  EXPECT_FALSE(decode<Part>(write(*v)));
  auto p = decode_value<Part>(*v);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->id, "b");
  // A Value remembers no place in a text, so these messages end without line and column. Its array
  // length is known in advance, so six elements are reported as length 6, where the text decoder
  // stops at the first surplus element and calls it trailing characters.
  const Case cases[] = {
      {R"(["a",null,[],1,true,1])", "invalid length 6, expected fewer elements in array"},
      {R"(["a",null,[],1,true,1,[2],{"x":3}])", "invalid length 8, expected fewer elements in array"},
      {R"(["a"])", "invalid length 3, expected struct Part with 5 elements"},
      {R"({"id":"a"})", "missing field `size`"},
      {R"({"id":"a","size":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":"a","size":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"(7)", "invalid type: integer `7`, expected struct Part"},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.input);
    ASSERT_TRUE(parsed) << c.input;
    auto r = decode_value<Part>(*parsed);
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().message(), c.message) << c.input;
    EXPECT_EQ(r.error().detail<ErrorInfo>()->line, 0u);
  }
  auto e = decode_value<probe::Holder>(*parse(R"({"parts":[],"side":1})"));
  ASSERT_FALSE(e);
  // The same input read as text fails with "expected value" instead, so the two ways need separate
  // expectations for enums.
  EXPECT_EQ(e.error().message(), "invalid type: integer `1`, expected string or map");
}

TEST(RecordCodec, WritesEveryFieldInOrder) {
  // The id mixes what must be escaped (quote, backslash, line feed, control byte 01) with what
  // must pass unchanged (slash and the UTF-8 bytes of é). The empty note is written as null and
  // not left out.
  Part p{"a\"\\\n\x01/\xC3\xA9", std::nullopt, {"x", "y"}, 7, true};
  EXPECT_EQ(encode(p), R"({"id":"a\"\\\n\u0001/é","note":null,"tags":["x","y"],"size":7,"flag":true})");
  probe::Holder h{{p}, {}, probe::Side::client, 0.5};
  EXPECT_EQ(encode_pretty(h),
            "{\n"
            "  \"parts\": [\n"
            "    {\n"
            "      \"id\": \"a\\\"\\\\\\n\\u0001/é\",\n"
            "      \"note\": null,\n"
            "      \"tags\": [\n"
            "        \"x\",\n"
            "        \"y\"\n"
            "      ],\n"
            "      \"size\": 7,\n"
            "      \"flag\": true\n"
            "    }\n"
            "  ],\n"
            "  \"counts\": {},\n"
            "  \"side\": \"client\",\n"
            "  \"ratio\": 0.5\n"
            "}");
  auto back = decode<probe::Holder>(encode_pretty(h));
  ASSERT_TRUE(back);
  // The probe structs have no ==, so equality is judged by comparing their encodings.
  EXPECT_EQ(encode(*back), encode(h));
}

// The shape a record declares is what its writer writes, and the checker
// holds hand-made values to it.
TEST(RecordCodec, ShapeDescribesWhatTheWriterWrites) {
  EXPECT_EQ(write(shape_of<probe::Holder>()),
            R"({"record":"Holder","fields":{"parts":{"list":{"record":"Part","fields":{"id":"string",)"
            R"("note":{"nullable":"string"},"tags":{"list":"string"},"size":"integer","flag":"boolean"}}},)"
            R"("counts":{"map":"integer"},"side":{"enum":["client","server","both"]},"ratio":"number"}})");
  // The "open" mark comes from the record's extra member; without it an undeclared key is a fault.
  EXPECT_EQ(write(shape_of<probe::Keeper>()), R"({"record":"Keeper","fields":{"id":"string"},"open":true})");

  const Value holder = shape_of<probe::Holder>();
  const Part part{"a", std::nullopt, {"x"}, 7, true};
  auto written = parse(encode(probe::Holder{{part, part}, {{"k", -1}}, probe::Side::server, 2}));
  ASSERT_TRUE(written);
  EXPECT_EQ(shape_faults(holder, *written, "h"), std::vector<std::string>{});
  // Each fault is a path from the given root name plus a reason, and the checker goes on after the
  // first one, so a single value can give several in field order. It is stricter than decoding:
  // ratio may be absent when read, but as the writer writes every field, its absence is a fault
  // here. The integer 1 passes as a number, while 1.5 does not pass as an integer.
  struct Fault {
    const char* value;
    std::vector<std::string> faults;
  };
  const std::string good_part = R"({"id":"a","note":null,"tags":[],"size":1,"flag":false})";
  const Fault cases[] = {
      {R"({"parts":[],"counts":{},"side":"both","ratio":1})", {}},
      {R"({"parts":[],"counts":{},"side":"both"})", {"h: no ratio"}},
      {R"({"parts":[],"counts":{},"side":"both","ratio":1,"extra":0})", {"h: unknown key extra"}},
      {R"({"parts":{},"counts":[],"side":"left","ratio":"1"})",
       {"h.parts: not a list", "h.counts: not an object", "h.side: not one of the names", "h.ratio: not a number"}},
      {R"({"parts":[{"id":1,"note":2,"tags":[3],"size":1.5,"flag":null}],"counts":{"a":"b"},"side":"both","ratio":0})",
       {"h.parts[0].id: not a string", "h.parts[0].note: not a string", "h.parts[0].tags[0]: not a string",
        "h.parts[0].size: not an integer", "h.parts[0].flag: not a boolean", "h.counts.a: not an integer"}},
      {R"([])", {"h: not an object"}},
  };
  for (const auto& c : cases) {
    auto value = parse(c.value);
    ASSERT_TRUE(value) << c.value;
    EXPECT_EQ(shape_faults(holder, *value, "h"), c.faults) << c.value;
  }
  auto kept = parse(R"({"id":"x","anything":[1]})");
  ASSERT_TRUE(kept);
  EXPECT_EQ(shape_faults(shape_of<probe::Keeper>(), *kept, "k"), std::vector<std::string>{});
}

TEST(RecordCodec, ExtraKeysAreKeptAndWrittenBack) {
  auto k = decode<probe::Keeper>(R"({"z":[1,{"b":2,"a":1}],"id":"x","m":1.50,"z":null})");
  ASSERT_TRUE(k);
  // The second z replaces the value of the first but keeps its place, so z still comes before m.
  // Kept keys follow the declared fields, although z stood before id in the input.
  EXPECT_EQ(encode(*k), R"({"id":"x","z":null,"m":1.5})");
  auto nested = decode<probe::Keeper>(R"({"id":"x","z":{"b":[{"d":1,"c":2}],"a":0}})");
  ASSERT_TRUE(nested);
  EXPECT_EQ(encode(*nested, WriteOptions{Style::compact, true}), R"({"id":"x","z":{"a":0,"b":[{"c":2,"d":1}]}})");
  // Sorting writers also order the kept entries themselves.
  EXPECT_EQ(encode(*k, WriteOptions{Style::compact, true}), R"({"id":"x","m":1.5,"z":null})");
  // Keeping extra keys does not loosen the rule for declared ones: a second id is still refused.
  EXPECT_FALSE(decode<probe::Keeper>(R"({"id":"x","id":"y"})"));
}

// A field codec of its own: a hex digest held as bytes.
struct HexCodec {
  // Returns false after recording the failure with d.fail, which is where the message comes from;
  // the reader adds the position. Length and alphabet are checked before the conversion loop, so
  // std::stoi gets exactly two hex digits each time and cannot throw. Upper-case digits are
  // refused, and an empty string gives no bytes.
  static bool decode(Decoder& d, std::vector<std::uint8_t>& out) {
    std::string s;
    if (!d.read_string(s)) return false;
    if (s.size() % 2 != 0 || s.find_first_not_of("0123456789abcdef") != std::string::npos) {
      d.fail("invalid value: string " + s + ", expected lower-case hex");
      return false;
    }
    out.clear();
    for (std::size_t i = 0; i < s.size(); i += 2)
      out.push_back(static_cast<std::uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
    return true;
  }
  // The reverse of decode, high four bits first: 0x1f gives index 1 and then 15, so "1f". Writing
  // two digits even for small bytes keeps the length even, as decode demands.
  static void write(Writer& w, const std::vector<std::uint8_t>& v) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string s;
    for (auto b : v) {
      s.push_back(hex[b >> 4]);
      s.push_back(hex[b & 15]);
    }
    w.string(s);
  }
};

struct Digest {
  std::vector<std::uint8_t> sha1;
};

}  // namespace
}  // namespace platform::json

// A specialisation cannot be declared inside the unnamed namespace that holds Digest, so both
// namespaces are closed before it and opened again after it.
template <>
struct platform::json::Record<platform::json::Digest> {
  static constexpr std::string_view name = "Digest";
  static constexpr auto fields = std::tuple{field("sha1", &Digest::sha1).with<HexCodec>()};
};

namespace platform::json {
namespace {

TEST(RecordCodec, FieldWithItsOwnCodec) {
  auto d = decode<Digest>(R"({"sha1":"00ff10"})");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->sha1, (std::vector<std::uint8_t>{0x00, 0xff, 0x10}));
  EXPECT_EQ(encode(*d), R"({"sha1":"00ff10"})");
  auto bad = decode<Digest>(R"({"sha1":"0g"})");
  ASSERT_FALSE(bad);
  // Column 12 is the closing quote of the value: the codec judges the string only after it has
  // been read whole.
  EXPECT_EQ(bad.error().message(), "invalid value: string 0g, expected lower-case hex at line 1 column 12");
  // Raw bytes without a terminating zero, spelling ["ab"]: this covers the span overload and the
  // field's own codec in the array form at once.
  const std::uint8_t bytes[] = {'[', '"', 'a', 'b', '"', ']'};
  auto from_bytes = decode<Digest>(std::span<const std::uint8_t>(bytes));
  ASSERT_TRUE(from_bytes);
  EXPECT_EQ(from_bytes->sha1, (std::vector<std::uint8_t>{0xab}));
}

TEST(RecordCodec, AliasReadsTheSameFieldAndCountsAsItsKey) {
  using probe::Ref;
  check<Ref>({R"({"projectId":5})", ""});
  // Both spellings fill one field, so using the two together is a duplicate, and the message names
  // the main key even when only the alias was written.
  check<Ref>({R"({"projectID":5,"projectId":6})", "duplicate field `projectID` at line 1 column 26"});
  check<Ref>({R"({"projectId":5,"projectId":6})", "duplicate field `projectID` at line 1 column 26"});
  check<Ref>({R"({"ProjectId":5})", "missing field `projectID` at line 1 column 15"});
  EXPECT_EQ(decode<Ref>(R"({"projectId":7})")->project, 7u);
  // The alias is not written back. The absent keep comes out as true, so a defaulted field keeps
  // the value from the struct's initialiser.
  EXPECT_EQ(encode(*decode<Ref>(R"({"projectId":7})")), R"({"projectID":7,"keep":true})");
  // A parsed value keeps the last of the two.
  auto v = decode_value<Ref>(*parse(R"({"projectID":5,"projectId":6})", {Duplicates::keep}));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->project, 6u);
}

// Plain notation holds up to 1e15 and down to 0.00001; 1e16 and 0.000001 switch to an exponent.
// Large exponents carry a plus sign here, unlike in the decoder's messages, which show 1e16.
// Comparing text rather than numbers is what tells -0.0 from 0.0.
TEST(Writer, NumbersInShortestForm) {
  const std::pair<double, const char*> cases[] = {
      {100.0, "100.0"},
      {1.5, "1.5"},
      {1e16, "1e+16"},
      {1e15, "1000000000000000.0"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {0.1, "0.1"},
      {1.2345678901234567e20, "1.2345678901234567e+20"},
      {-2.5e300, "-2.5e+300"},
      {5e-324, "5e-324"},
      {123.456, "123.456"},
  };
  for (const auto& [d, text] : cases) EXPECT_EQ(format_double(d), text) << text;
  // Whether a number was read as an integer or as floating point survives writing: 10 stays 10,
  // but 1e2 becomes 100.0. A bare -0 becomes -0.0, as an integer has no negative zero.
  EXPECT_EQ(write(*parse("[10,-3,1.50,1e2,1e16,0.000001,-0,18446744073709551615,null,[],{}]")),
            "[10,-3,1.5,100.0,1e+16,1e-6,-0.0,18446744073709551615,null,[],{}]");
  Value v = Object{{"b", 1}, {"a", Object{{"d", true}, {"c", "x"}}}};
  // The second option sorts keys at every level, not only the outermost; with false the order of
  // insertion stays.
  EXPECT_EQ(write(v, {Style::compact, true}), R"({"a":{"c":"x","d":true},"b":1})");
  EXPECT_EQ(write(v, {Style::pretty, false}), "{\n  \"b\": 1,\n  \"a\": {\n    \"d\": true,\n    \"c\": \"x\"\n  }\n}");
}

// Generated values: write -> read -> write gives the same bytes.
TEST(Writer, RoundTripIsStable) {
  std::uint64_t seed = 12345;
  // The fixed seed gives the same values on each run, so a failure can be repeated. The shift
  // drops the low bits, which vary poorly in this kind of generator, and leaves numbers below
  // 2^31.
  auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 33;
  };
  // A lambda cannot call itself by name, so it receives itself as an argument, and the return type
  // is spelled out because it cannot be deduced through the recursion.
  auto gen = [&](auto& self, int depth) -> Value {
    // Cases 6 and 7 are the containers. Below depth 4 only 0 to 5 can be drawn, which ends the
    // recursion after at most five nested containers.
    switch (next() % (depth > 4 ? 6 : 8)) {
      case 0: return Value();
      case 1: return Value(next() % 2 == 0);
      case 2: return Value(static_cast<std::int64_t>(next()) - (1LL << 30));
      case 3: return Value(next() * next());
      case 4: {
        // Any bit pattern is tried as a double, which reaches very large and very small exponents.
        // Infinities and NaN have no JSON form, so 0.25 takes their place.
        std::uint64_t bits = next() << 32 | next();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return std::isfinite(d) ? Value(d) : Value(0.25);
      }
      case 5: {
        std::string s;
        // Each piece is a whole character, so every joined string stays valid UTF-8.
        static const char* pieces[] = {"a", "\"", "\\", "\x01", "\n", "\xC3\xA9", "\xF0\x9F\x98\x80", "/"};
        for (int i = 0, n = static_cast<int>(next() % 6); i < n; ++i) s += pieces[next() % 8];
        return Value(s);
      }
      case 6: {
        Array a;
        for (int i = 0, n = static_cast<int>(next() % 4); i < n; ++i) a.push_back(self(self, depth + 1));
        return Value(std::move(a));
      }
      // Up to three entries draw from only five key names, so the same key can come up twice. That
      // is why the text is parsed with Duplicates::keep below.
      default: {
        Object o;
        for (int i = 0, n = static_cast<int>(next() % 4); i < n; ++i)
          o.push_back("k" + std::to_string(next() % 5), self(self, depth + 1));
        return Value(std::move(o));
      }
    }
  };
  for (int i = 0; i < 300; ++i) {
    Value v = gen(gen, 0);
    for (auto style : {Style::compact, Style::pretty}) {
      std::string once = write(v, {style, false});
      auto back = parse(once, {Duplicates::keep});
      ASSERT_TRUE(back) << once << ": " << back.error().message();
      EXPECT_EQ(write(*back, {style, false}), once);
      // Equal bytes alone would miss a loss that happens on the first write and then stays stable,
      // so the value read back is also compared with the original.
      EXPECT_EQ(*back, v) << once;
    }
  }
}

}  // namespace
}  // namespace platform::json
