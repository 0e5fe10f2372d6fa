/*
 * Pins down how Forge profile and version records are read from JSON and written back, including
 * the exact error wording. Profiles are parsed to a JSON value first and then deserialized from
 * it, so their errors carry no position; version sections are parsed straight from text, and their
 * errors end in a line and column. Both paths accept some structs as objects or as positional
 * arrays, and the last test compares serialized output character for character.
 */
#include "corvane/loader/forge_records.hpp"

#include <gtest/gtest.h>

#include "platform/json/json.hpp"

namespace corvane::loader {
namespace {

namespace json = platform::json;

platform::Result<ForgeProfile> profile(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return deserialize_forge_profile_from_value(*v);
}

// Success becomes "ok", so an input that is wrongly accepted shows up as a plain string mismatch
// in the table loop.
std::string profile_error(std::string_view text) {
  auto p = profile(text);
  return p ? "ok" : p.error().message();
}

TEST(ForgeRecords, ProfileParts) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"processors":[{"jar":"a:b:1"}]})", "missing field `classpath`"},
      {R"({"processors":[{"classpath":[],"args":[]}]})", "missing field `jar`"},
      {R"({"processors":[["a:b:1"]]})", "invalid length 1, expected struct ForgeProcessor with 4 elements"},
      {R"({"processors":[["a:b:1",[],[],[],5]]})", "invalid length 5, expected fewer elements in array"},
      {R"({"data":{"K":{"server":"s"}}})", "missing field `client`"},
      {R"({"data":{"K":[]}})", "invalid length 0, expected struct ProfileDataEntry with 2 elements"},
      {R"({"data":[]})", "invalid type: sequence, expected a map"},
      {R"({"version":5})", "invalid type: integer `5`, expected struct ForgeVersionSection"},
      {R"({"install":[]})", "invalid type: sequence, expected struct ForgeInstallSection"},
      {R"({"processors":{}})", "invalid type: map, expected a sequence"},
      {R"({"path":1})", "invalid type: integer `1`, expected a string"},
  };
  for (auto [text, message] : cases) EXPECT_EQ(profile_error(text), message) << text;

  // The first processor stops after three of four elements, which is allowed because only `sides`
  // is left off; one element alone fails in the table above. Unknown keys such as `z` and `q` are
  // tolerated.
  auto p = profile(R"({"processors":[["a:b:1",["c"],["x"]],{"jar":"j","classpath":[],"args":[],"sides":[],"z":1}],
      "data":{"K":["v"],"L":{"client":"c","server":"s","q":0}},"filePath":"top","install":{"filePath":"f","other":1}})");
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_EQ(p->processors->size(), 2u);
  EXPECT_FALSE((*p->processors)[0].sides);
  // An explicit empty list stays present and empty, unlike the omitted `sides` of the first
  // processor.
  EXPECT_EQ((*p->processors)[1].sides, std::vector<std::string>{});
  EXPECT_EQ(p->data->at("K").client, "v");
  EXPECT_FALSE(p->data->at("K").server);
  EXPECT_EQ(p->data->at("L").server, "s");
  // The top-level key `filePath` does not fill `file_path`, although the same spelling does fill
  // the field inside `install`.
  EXPECT_FALSE(p->file_path);
  EXPECT_EQ(p->install->filePath, "f");
  EXPECT_TRUE(p->install->extra.contains("other"));

  // A profile in array form, trailing members left off.
  auto a = profile(R"([null,null,null,"fp","g:a:1"])");
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(a->file_path, "fp");
  EXPECT_EQ(a->path, "g:a:1");
}

TEST(ForgeRecords, VersionSectionText) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"[]", "invalid type: sequence, expected struct ForgeVersionSection at line 1 column 0"},
      {R"({"id":"a",
"id":"b"})",
       "duplicate field `id` at line 2 column 4"},
      {R"({"arguments":{"game":null}})", "invalid type: null, expected a sequence at line 1 column 25"},
      {R"({} x)", "trailing characters at line 1 column 4"},
  };
  for (auto [text, message] : cases) {
    auto r = parse_forge_version_section(text);
    EXPECT_EQ(r ? "ok" : r.error().message(), message) << text;
  }
  // Unknown keys may repeat and the last value wins, whereas a repeated known field such as `id`
  // is an error.
  auto twice = parse_forge_version_section(R"({"k":1,"k":2,"arguments":[["g"],["j"]]})");
  ASSERT_TRUE(twice) << twice.error().message();
  EXPECT_EQ(*twice->extra.find("k"), json::Value(2));
  EXPECT_EQ(twice->arguments->game, std::vector<json::Value>{"g"});
  EXPECT_EQ(twice->arguments->jvm, std::vector<json::Value>{"j"});
}

TEST(ForgeRecords, PrettyGolden) {
  auto v = parse_forge_version_section(
      R"({"arguments":{"jvm":["-Dx",{"value":"v","rules":[{"b":1,"a":2}]}],"odd":true},
          "Zeta":{"b":1,"B":2,"a":[1.5]},"mainClass":"m"})");
  ASSERT_TRUE(v) << v.error().message();
  // Absent fields print as null, a missing `game` as an empty list, and `odd` inside `arguments`
  // is dropped. Unknown top-level keys follow the known ones, with nested keys in byte order, so
  // `B` precedes `a`.
  EXPECT_EQ(serialize_forge_version_section_pretty(*v), R"({
  "id": null,
  "libraries": null,
  "mainClass": "m",
  "minecraftArguments": null,
  "arguments": {
    "game": [],
    "jvm": [
      "-Dx",
      {
        "rules": [
          {
            "a": 2,
            "b": 1
          }
        ],
        "value": "v"
      }
    ]
  },
  "Zeta": {
    "B": 2,
    "a": [
      1.5
    ],
    "b": 1
  }
})");
}

}  // namespace
}  // namespace corvane::loader
