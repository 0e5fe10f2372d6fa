/*
 * Checks how a library entry is read from JSON and written back in compact form. Most cases are a
 * round trip: text is decoded to a Library, encoded again, and compared with a normal form that
 * has six keys in a fixed order. Further tests fix the error wording for malformed entries and
 * check a separate writer for the "clientreq" key, which the normal form does not contain.
 */
#include <gtest/gtest.h>

#include "corvane/game/library.hpp"
#include "doc_test_support.hpp"
#include "platform/json/codec.hpp"

namespace corvane::game {
namespace {

using namespace testing;

constexpr auto parse_library = [](std::string_view t) { return platform::json::decode<Library>(t); };

// A failed decode comes back as text starting with "error: ", which cannot equal any expected
// JSON. The comparison then fails and prints the reason, with no separate check in the loop.
std::string library_round_trip(std::string_view text) {
  auto v = parse_library(text);
  if (!v) return "error: " + platform::error_string(v.error());
  return platform::json::encode(*v);
}

// The normal form of an entry that has just a name: the five optional keys are written as null and
// not left out.
constexpr std::string_view kBare =
    R"({"name":"g:a:1","rules":null,"natives":null,"downloads":null,"url":null,"loader":null})";

TEST(Library, CompactWriterGivesSixKeys) {
  struct Case {
    std::string_view in, out;
  };
  // Absent and empty stay apart: no rules gives null, [] stays [], and an empty "os" becomes an
  // object with three nulls. In "natives" a repeated name keeps its first place but takes the last
  // value, so windows a, linux l, windows b gives windows b, linux l. "features" come out sorted
  // by name instead. In the array form url and loader may be left off the end, so four elements
  // are enough.
  const Case cases[] = {
      {R"({"name":"g:a:1"})", kBare},
      {R"({"name":"g:a:1","clientreq":true,"extract":{"exclude":["META-INF/"]}})", kBare},
      {R"(["g:a:1",null,null,null,null,null])", kBare},
      {R"(["g:a:1",null,null,null])", kBare},
      {R"(["g:a:1",null,null,null,"u"])",
       R"({"name":"g:a:1","rules":null,"natives":null,"downloads":null,"url":"u","loader":null})"},
      {R"({"name":"g:a:1","rules":[]})",
       R"({"name":"g:a:1","rules":[],"natives":null,"downloads":null,"url":null,"loader":null})"},
      {R"({"name":"g:a:1","rules":[{"action":"allow"}]})",
       R"({"name":"g:a:1","rules":[{"action":"allow","os":null,"features":null}],"natives":null,"downloads":null,"url":null,"loader":null})"},
      {R"({"name":"g:a:1","rules":[{"action":{"disallow":null},"os":{}}]})",
       R"({"name":"g:a:1","rules":[{"action":"disallow","os":{"name":null,"version":null,"arch":null},"features":null}],"natives":null,"downloads":null,"url":null,"loader":null})"},
      {R"({"name":"g:a:1","rules":[{"action":"allow","features":{"b":true,"a":false}}]})",
       R"({"name":"g:a:1","rules":[{"action":"allow","os":null,"features":{"a":false,"b":true}}],"natives":null,"downloads":null,"url":null,"loader":null})"},
      {R"({"name":"g:a:1","natives":{"windows":"a","linux":"l","windows":"b"}})",
       R"({"name":"g:a:1","rules":null,"natives":{"windows":"b","linux":"l"},"downloads":null,"url":null,"loader":null})"},
      {R"({"name":"g:a:1","downloads":{"artifact":{"url":"u","size":18446744073709551615,"size2":1},"classifiers":{}}})",
       R"({"name":"g:a:1","rules":null,"natives":null,"downloads":{"artifact":{"sha1":null,"size":18446744073709551615,"path":null,"url":"u"},"classifiers":{}},"url":null,"loader":null})"},
      {R"({"name":"g:a:1","downloads":{"artifact":{"url":"u","size":null}}})",
       R"({"name":"g:a:1","rules":null,"natives":null,"downloads":{"artifact":{"sha1":null,"size":null,"path":null,"url":"u"},"classifiers":null},"url":null,"loader":null})"},
  };
  for (const Case& c : cases) EXPECT_EQ(library_round_trip(c.in), c.out) << c.in;
}

// Some messages depend on where reading stops. Three array elements are too few and report a
// length, while seven leave an extra one behind and report "trailing characters". A size of 1e3 is
// refused although it is a whole number, because an exponent makes it floating point. An action
// that is neither a string nor an object gives just "expected value".
TEST(Library, Errors) {
  expect_errors(
      parse_library,
      {
          {R"({"rules":[]})", "missing field `name`"},
          {R"({"name":null})", "invalid type: null, expected a string"},
          {R"({"name":"g","rules":[],"rules":[]})", "duplicate field `rules`"},
          {R"({"name":"g","rules":[{"action":"deny"}]})", "unknown variant `deny`, expected `allow` or `disallow`"},
          {R"({"name":"g","rules":[{"action":"Allow"}]})", "unknown variant `Allow`, expected `allow` or `disallow`"},
          {R"({"name":"g","rules":[{"action":null}]})", "expected value"},
          {R"({"name":"g","rules":[{"action":7}]})", "expected value"},
          {R"({"name":"g","rules":[{"action":["allow"]}]})", "expected value"},
          {R"({"name":"g","rules":[{"action":{"disallow":1}}]})", "invalid type: integer `1`, expected unit"},
          {R"({"name":"g","rules":[{"action":{"allow":null,"x":1}}]})", "expected value"},
          {R"({"name":"g","rules":[{"os":{}}]})", "missing field `action`"},
          {R"({"name":"g","downloads":{"classifiers":{"natives-linux":{"sha1":"s"}}}})", "missing field `url`"},
          {R"({"name":"g","downloads":{"artifact":{"url":"u","size":-1}}})",
           "invalid value: integer `-1`, expected u64"},
          {R"({"name":"g","downloads":{"artifact":{"url":"u","size":1.5}}})",
           "invalid type: floating point `1.5`, expected u64"},
          {R"({"name":"g","downloads":{"artifact":{"url":"u","size":1e3}}})",
           "invalid type: floating point `1000.0`, expected u64"},
          {R"({"name":"g","downloads":{"artifact":{"url":"u","size":"1"}}})",
           "invalid type: string \"1\", expected u64"},
          {R"({"name":"g","natives":[]})", "invalid type: sequence, expected a map"},
          {R"({"name":"g","natives":{"windows":1}})", "invalid type: integer `1`, expected a string"},
          {R"(["g:a:1",null,null])", "invalid length 3, expected struct Library with 6 elements"},
          {R"(["g:a:1",null,null,null,null,null,null])", "trailing characters"},
          {R"({"name":"g","rules":[{"action":"allow","os":[null,null]}]})",
           "invalid length 2, expected struct OsRule with 3 elements"},
          {R"({"name":"g","rules":[["allow",null]]})", "invalid length 2, expected struct LibraryRule with 3 elements"},
          {R"({"name":"g","downloads":[null]})", "invalid length 1, expected struct LibraryDownloads with 2 elements"},
          {R"({"name":"g","downloads":{"artifact":[null,null,"u"]}})",
           "invalid length 3, expected struct ArtifactInfo with 4 elements"},
          {"\"g:a:1\"", "invalid type: string \"g:a:1\", expected struct Library"},
      });
}

// An action may be an object with one member that names the variant and has the value null, as in
// {"disallow":null}. An empty object names no variant. Unlike expect_errors, this test compares
// the description alone and does not ask for a position.
TEST(Library, EmptyObjectActionFails) {
  auto got = parse_library(R"({"name":"g","rules":[{"action":{}}]})");
  ASSERT_FALSE(got);
  EXPECT_EQ(description(got.error()), "expected value");
}

// write_clientreq_key adds one key and its value to an object that is already open. A missing
// value is written as null, so the key appears in all three cases.
TEST(Library, ClientreqFieldWriter) {
  const std::pair<std::optional<bool>, std::string_view> cases[] = {
      {true, R"({"name":"n","clientreq":true})"},
      {false, R"({"name":"n","clientreq":false})"},
      {std::nullopt, R"({"name":"n","clientreq":null})"},
  };
  for (const auto& [value, expected] : cases) {
    platform::json::Writer w;
    // The braces belong to the caller: the function under test neither opens nor closes the
    // object.
    w.begin_object();
    w.key("name");
    w.string("n");
    write_clientreq_key(w, value);
    w.end_object();
    EXPECT_EQ(w.str(), expected);
  }
  // As the first key in its object it must not be preceded by a comma, whereas after "name" in the
  // loop above one is needed.
  platform::json::Writer first;
  first.begin_object();
  write_clientreq_key(first, true);
  first.end_object();
  EXPECT_EQ(first.str(), R"({"clientreq":true})");
}

}  // namespace
}  // namespace corvane::game
