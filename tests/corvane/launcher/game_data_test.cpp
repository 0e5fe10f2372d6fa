/*
 * Pins down the JSON form of GameData: what the parser accepts, which message each rejected text
 * gives, and the exact text the serializer writes. Most tests build a small document with minimal,
 * parse it, and either inspect the members or write it back through pretty. The golden fixture
 * covers a full document byte for byte. Object and positional array forms are both read, while
 * output is an object with a fixed key order.
 */
#include "corvane/launcher/game_data.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/json/decoder.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"

namespace corvane::launcher {
namespace {

std::string fixture(std::string_view name) {
  std::ifstream in(std::string(TARNAVEL_SOURCE_DIR) + "/tests/fixtures/game/" + std::string(name), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Prefers the JSON error's own description, so the expected messages can be compared exactly.
// Errors without that detail fall back to the general message.
std::string description(const platform::Error& e) {
  if (auto* info = e.detail<platform::json::ErrorInfo>()) return info->description;
  return e.message();
}

std::string pretty(const GameData& d) {
  std::string out;
  serialize_game_data(d, out);
  return out;
}

constexpr std::string_view kVersion = R"({"id":"1.0","type":"release"})";
constexpr std::string_view kJava = R"({"files":[],"path":"/j/bin/java"})";

// A document with the three required members and `more` members after them.
std::string minimal(std::string_view more = "") {
  // The text in `more` goes in directly after the Java member, so it must bring its own leading
  // comma, as in ,"loaderType":null.
  return R"({"minecraftJson":)" + std::string(kVersion) + R"(,"minecraftVersion":"1.0","minecraftJava":)" +
         std::string(kJava) + std::string(more) + "}";
}

TEST(GameData, GoldenFileRoundTripsByteForByte) {
  const std::string golden = fixture("game_data_golden.json");
  auto data = parse_game_data(golden);
  ASSERT_TRUE(data) << platform::error_string(data.error());
  EXPECT_EQ(pretty(*data), golden);

  // The same document compacted, with its top-level members reordered and an
  // unknown key added, is written back as the golden file.
  auto value = platform::json::parse(golden);
  ASSERT_TRUE(value);
  auto& members = value->if_object()->members();
  // Equal output after this reversal proves that the key order comes from the serializer and not
  // from the input.
  std::reverse(members.begin(), members.end());
  members.emplace_back("unknownKey", platform::json::Value(platform::json::Object{{"x", 1}}));
  // Writing the changed value gives the text to parse, so this also covers input with a different
  // layout from the golden file.
  auto shuffled = parse_game_data(platform::json::write(*value));
  ASSERT_TRUE(shuffled) << platform::error_string(shuffled.error());
  EXPECT_EQ(*shuffled, *data);
  EXPECT_EQ(pretty(*shuffled), golden);

  // Guards against a fixture that has lost its content: two sides that are both nearly empty would
  // still round-trip.
  EXPECT_EQ(data->loader_type, LoaderType::legacyfabric);
  EXPECT_EQ(data->loader_libraries.size(), 3u);
  EXPECT_EQ(data->minecraft_json.libraries.size(), 2u);
  EXPECT_TRUE(data->minecraft_json.natives_list);
}

// Members missing from the input are still written, as null for the optional ones and as [] for
// the lists.
TEST(GameData, MinimalDocumentWritesAllTenKeys) {
  auto data = parse_game_data(minimal());
  ASSERT_TRUE(data) << platform::error_string(data.error());
  EXPECT_TRUE(data->loader_libraries.empty());
  EXPECT_FALSE(data->minecraft_loader || data->loader_main_class || data->loader_version_id || data->loader_type);
  const std::string out = pretty(*data);
  const std::string expected_tail =
      "  \"minecraftVersion\": \"1.0\",\n"
      "  \"minecraftJava\": {\n"
      "    \"files\": [],\n"
      "    \"path\": \"/j/bin/java\"\n"
      "  },\n"
      "  \"loaderLibraries\": [],\n"
      "  \"loaderMainClass\": null,\n"
      "  \"loaderVersionId\": null,\n"
      "  \"loaderType\": null,\n"
      "  \"loaderExtraGameArgs\": [],\n"
      "  \"loaderExtraJvmArgs\": []\n"
      "}";
  // The head and the tail are matched exactly. The two searches below cover members in between,
  // including a "libraries" list that the input did not have.
  EXPECT_TRUE(out.starts_with("{\n  \"minecraftJson\": {\n    \"id\": \"1.0\",\n")) << out;
  EXPECT_TRUE(out.ends_with(expected_tail)) << out;
  EXPECT_NE(out.find("  \"minecraftLoader\": null,\n"), std::string::npos);
  EXPECT_NE(out.find("    \"libraries\": [],\n"), std::string::npos);
}

TEST(GameData, LoaderTypeForms) {
  struct Case {
    std::string_view value;
    std::optional<LoaderType> expected;
  };
  // A loader type may also be an object with the name as its key and null as its value. An
  // explicit null means no loader type, the same as leaving the member out.
  const Case cases[] = {
      {R"("forge")", LoaderType::forge},
      {R"("neoforge")", LoaderType::neoforge},
      {R"("fabric")", LoaderType::fabric},
      {R"("legacyfabric")", LoaderType::legacyfabric},
      {R"("quilt")", LoaderType::quilt},
      {R"({"quilt": null})", LoaderType::quilt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) {
    auto data = parse_game_data(minimal(R"(,"loaderType":)" + std::string(c.value)));
    ASSERT_TRUE(data) << c.value;
    EXPECT_EQ(data->loader_type, c.expected) << c.value;
  }
  // Each enumerator is written by name and read back, so a name that the writer and the reader
  // spell differently fails here.
  for (LoaderType t :
       {LoaderType::forge, LoaderType::neoforge, LoaderType::fabric, LoaderType::legacyfabric, LoaderType::quilt}) {
    GameData d = *parse_game_data(minimal());
    d.loader_type = t;
    std::string out = pretty(d);
    EXPECT_NE(out.find("\"loaderType\": \"" + std::string(loader_type_name(t)) + "\""), std::string::npos);
    EXPECT_EQ(parse_game_data(out)->loader_type, t);
  }
}

TEST(GameData, MembersAndArrayForm) {
  // The loader value is free-form JSON. Its keys go in as z, a and come out as a, z, so they are
  // written sorted, and 1 stays an integer next to 2.5.
  auto loader = parse_game_data(minimal(R"(,"minecraftLoader":{"z":[1,2.5],"a":{"b":null}})"));
  ASSERT_TRUE(loader);
  EXPECT_NE(pretty(*loader).find("\"minecraftLoader\": {\n    \"a\": {\n      \"b\": null\n    },\n    \"z\": [\n"
                                 "      1,\n      2.5\n    ]\n  },"),
            std::string::npos)
      << pretty(*loader);
  // The JVM list comes first in the input but last in the output.
  auto args = parse_game_data(minimal(R"(,"loaderExtraJvmArgs":[],"loaderExtraGameArgs":["--tweak","x"])"));
  ASSERT_TRUE(args);
  EXPECT_EQ(args->loader_extra_game_args, (std::vector<std::string>{"--tweak", "x"}));
  EXPECT_NE(pretty(*args).find("\n  \"loaderExtraJvmArgs\": []\n}"), std::string::npos);

  const std::string v(kVersion), j(kJava);
  struct Case {
    std::string text;
    std::size_t libraries;
  };
  // In the array form, position decides the member: version document, loader, version, Java,
  // libraries, main class and so on. The first four are given in each row, and the list may stop
  // after them or after a later one, leaving the rest at their defaults.
  const Case cases[] = {
      {"[" + v + ",null,\"1.0\"," + j + "]", 0},
      {"[" + v + ",null,\"1.0\"," + j + R"(,[{"kind":"cFile","path":"p","content":"c"}],"M"])", 1},
      {"[" + v + ",null,\"1.0\"," + j + R"(,[],null,null,"fabric",[],[]])", 0},
  };
  for (const Case& c : cases) {
    auto data = parse_game_data(c.text);
    ASSERT_TRUE(data) << c.text << ": " << platform::error_string(data.error());
    EXPECT_EQ(data->loader_libraries.size(), c.libraries);
  }
}

TEST(GameData, Errors) {
  const std::string v(kVersion), j(kJava);
  struct Case {
    std::string text, message;
  };
  // Loader names are case-sensitive, and a list may be left out but may not be null. In the array
  // form, "[v]" gives the same length 2 as "[v,null]": a missing loader is passed over, so the
  // first gap reported is the third position. An eleventh element counts as trailing characters.
  const Case cases[] = {
      {R"({"minecraftVersion":"1.0"})", "missing field `minecraftJson`"},
      {R"({"minecraftJson":)" + v + R"(,"minecraftJava":)" + j + "}", "missing field `minecraftVersion`"},
      {R"({"minecraftJson":)" + v + R"(,"minecraftVersion":"1.0"})", "missing field `minecraftJava`"},
      {minimal(R"(,"minecraftVersion":"1.0")"), "duplicate field `minecraftVersion`"},
      {minimal(R"(,"loaderType":"Fabric")"),
       "unknown variant `Fabric`, expected one of `forge`, `neoforge`, `fabric`, `legacyfabric`, `quilt`"},
      {minimal(R"(,"loaderType":"Forge")"),
       "unknown variant `Forge`, expected one of `forge`, `neoforge`, `fabric`, `legacyfabric`, `quilt`"},
      {minimal(R"(,"loaderType":{"quilt":1})"), "invalid type: integer `1`, expected unit"},
      {minimal(R"(,"loaderType":{})"), "expected value"},
      {minimal(R"(,"loaderType":3)"), "expected value"},
      {minimal(R"(,"loaderLibraries":null)"), "invalid type: null, expected a sequence"},
      {minimal(R"(,"loaderExtraGameArgs":null)"), "invalid type: null, expected a sequence"},
      {minimal(R"(,"loaderExtraJvmArgs":[1])"), "invalid type: integer `1`, expected a string"},
      {minimal(R"(,"loaderLibraries":[{"kind":"asset","path":"p","sha1":"s","url":"u"}])"), "missing field `size`"},
      {minimal(R"(,"loaderLibraries":[{"path":"p","content":"c"}])"), "missing field `kind`"},
      {minimal(R"(,"loaderLibraries":[{"kind":"asset","path":"p","sha1":"s","size":1.5,"url":"u"}])"),
       "invalid type: floating point `1.5`, expected u64"},
      {minimal(R"(,"loaderLibraries":["p"])"), "invalid type: string \"p\", expected internally tagged enum AssetItem"},
      {minimal(R"(,"loaderMainClass":7)"), "invalid type: integer `7`, expected a string"},
      {R"({"minecraftJson":{"id":"1.0"},"minecraftVersion":"1.0","minecraftJava":)" + j + "}", "missing field `type`"},
      {"[]", "invalid length 0, expected struct GameData with 10 elements"},
      {"[" + v + "]", "invalid length 2, expected struct GameData with 10 elements"},
      {"[" + v + ",null]", "invalid length 2, expected struct GameData with 10 elements"},
      {"[" + v + ",null,\"1.0\"]", "invalid length 3, expected struct GameData with 10 elements"},
      {"[" + v + ",null,\"1.0\"," + j + ",[],null,null,null,[],[],1]", "trailing characters"},
      {minimal() + "\n{}", "trailing characters"},
      {"\"x\"", "invalid type: string \"x\", expected struct GameData"},
  };
  for (const Case& c : cases) {
    // Comparing the whole description, not just the failure, keeps a text from passing because it
    // was rejected for another reason.
    auto got = parse_game_data(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(description(got.error()), c.message) << c.text;
  }
  // Unknown members are tolerated both at the top level and inside a library entry, such as sha1
  // on a cFile. They are not kept, so "other" is gone after writing.
  auto keeps = parse_game_data(
      minimal(R"(,"loaderLibraries":[{"kind":"cFile","path":"p","content":"c","sha1":"s"}],"other":[[1]])"));
  ASSERT_TRUE(keeps);
  EXPECT_EQ(pretty(*keeps).find("other"), std::string::npos);
}

TEST(GameData, ExtremeSizesRoundTrip) {
  // The size is 2^64 - 1, the largest unsigned 64-bit value. Reading it through a signed or
  // floating-point type would change the digits. The -1 below must be refused, not wrapped around
  // to this same number.
  auto big = parse_game_data(minimal(
      R"(,"loaderLibraries":[{"kind":"nativeAsset","path":"p","sha1":"s","size":18446744073709551615,"url":"u"}])"));
  ASSERT_TRUE(big);
  EXPECT_NE(pretty(*big).find("\"size\": 18446744073709551615,"), std::string::npos);
  EXPECT_FALSE(
      parse_game_data(minimal(R"(,"loaderLibraries":[{"kind":"asset","path":"p","sha1":"s","size":-1,"url":"u"}])")));
}

}  // namespace
}  // namespace corvane::launcher
