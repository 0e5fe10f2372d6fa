/*
 * Checks decoding of the version document and its compact written form. Most tests send JSON text
 * through the parser and the writer and compare the result, which shows at once which keys are
 * kept, dropped, reordered or filled in. Others match exact error messages, probe the nesting
 * limit, or inspect the decoded record directly. The last test reads a full document, writes it,
 * and reads it again to show that nothing changes on the second pass.
 */
#include <gtest/gtest.h>

#include "corvane/game/version.hpp"
#include "doc_test_support.hpp"

namespace corvane::game {
namespace {

using namespace testing;

constexpr auto parse_version = [](std::string_view t) { return parse_minecraft_version_json(t); };

std::string compact(const MinecraftVersionJson& v) {
  std::string out;
  serialize_minecraft_version_json(v, out);
  return out;
}

// Decodes `text` and writes it back compactly.
std::string version_round_trip(std::string_view text) {
  auto v = parse_version(text);
  // A failure is returned as text, so a comparison with expected JSON prints the parser's reason
  // and the remaining cases still run.
  if (!v) return "error: " + platform::error_string(v.error());
  return compact(*v);
}

// What the writer gives for a document with only id and type. Absent members are written as null,
// except that "libraries" becomes an empty array and "nativesList" becomes false, so all twelve
// keys are always present.
constexpr std::string_view kBareOut =
    R"({"id":"x","type":"release","assets":null,"assetIndex":null,"downloads":null,"libraries":[],)"
    R"("mainClass":null,"javaVersion":null,"minecraftArguments":null,"arguments":null,"nativesList":false,)"
    R"("logging":null})";

TEST(VersionJson, CompactWriterGivesEveryKeyInOrder) {
  struct Case {
    std::string_view in, out;
  };
  // Output order is fixed and does not follow the input: "type" before "id" still comes out as
  // "id" first. Key names are case sensitive, so "MainClass" is dropped as unknown and "mainClass"
  // stays null.
  const Case cases[] = {
      {R"({"id":"x","type":"release"})", kBareOut},
      {R"({"type":"release","id":"x","MainClass":"z","extra":{"a":[1,2]}})", kBareOut},
      {R"({"id":"x","type":"release","nativesList":true,"libraries":[{"name":"g:a:1"}]})",
       R"({"id":"x","type":"release","assets":null,"assetIndex":null,"downloads":null,"libraries":[{"name":"g:a:1","rules":null,"natives":null,"downloads":null,"url":null,"loader":null}],"mainClass":null,"javaVersion":null,"minecraftArguments":null,"arguments":null,"nativesList":true,"logging":null})"},
      // Array form: ten values, "nativesList" and "logging" defaulted.
      {R"(["x","release",null,null,null,[],null,null,null,null])", kBareOut},
  };
  for (const Case& c : cases) EXPECT_EQ(version_round_trip(c.in), c.out) << c.in;
}

TEST(VersionJson, NestedRecordsWriteBack) {
  struct Case {
    std::string_view member, out;  // a member added to {"id":"x","type":"y"}, and how it is written
  };
  // Unknown keys inside typed records, such as "x" and "extra", are lost on writing. Values inside
  // "arguments" are kept whole, but their objects come out with sorted keys:
  // {"value":"x","rules":[]} is written with "rules" first. Numbers may change spelling while
  // keeping their value, as 1e2 becomes 100.0. The largest majorVersion accepted is 4294967295,
  // the top of an unsigned 32-bit number.
  const Case cases[] = {
      {R"("downloads":{"client":{"sha1":"s","size":0,"url":"u","x":1},"extra":2})",
       R"("downloads":{"client":{"sha1":"s","size":0,"url":"u"},"server":null,"client_mappings":null,"server_mappings":null})"},
      {R"("assetIndex":{"url":"u","size":5,"sha1":"s","id":"i","more":true})",
       R"("assetIndex":{"id":"i","sha1":"s","size":5,"totalSize":null,"url":"u"})"},
      {R"("javaVersion":{})", R"("javaVersion":{"component":null,"majorVersion":null})"},
      {R"("javaVersion":{"majorVersion":4294967295,"component":"c","x":[]})",
       R"("javaVersion":{"component":"c","majorVersion":4294967295})"},
      {R"("arguments":{})", R"("arguments":{"game":null,"jvm":null})"},
      {R"("arguments":null)", R"("arguments":null)"},
      {R"("arguments":{"game":["a",{"value":"x","rules":[]},7,null],"extra":1})",
       R"("arguments":{"game":["a",{"rules":[],"value":"x"},7,null],"jvm":null})"},
      // Kept values: a repeated key keeps the later value; numbers keep their value.
      {R"("arguments":{"jvm":[{"v":1,"v":2,"a":{"z":1e2,"b":-0.5}},"-Xss1M",[]]})",
       R"("arguments":{"game":null,"jvm":[{"a":{"b":-0.5,"z":100.0},"v":2},"-Xss1M",[]]})"},
      {R"("minecraftArguments":"--username ${auth_player_name}","mainClass":"M","assets":"legacy")",
       R"("assets":"legacy")"},
      // Loader profiles give an empty logging object; versions a client entry.
      {R"("logging":{})", R"("logging":{"client":null})"},
      {R"("logging":{"client":{"type":"log4j2-xml","file":{"url":"u","size":7,"sha1":"s","id":"c.xml"},"argument":"-D=${path}"}})",
       R"("logging":{"client":{"argument":"-D=${path}","file":{"id":"c.xml","sha1":"s","size":7,"url":"u"},"type":"log4j2-xml"}})"},
  };
  for (const Case& c : cases) {
    std::string out = version_round_trip(R"({"id":"x","type":"y",)" + std::string(c.member) + "}");
    // Only the fragment for the tested member is searched for, so a case need not repeat the other
    // keys of the document.
    EXPECT_NE(out.find(c.out), std::string::npos) << c.member << "\n  gave " << out;
  }
}

TEST(VersionJson, KeysAreComparedAfterUnescaping) {
  auto v = parse_version(R"({"\u0069d":"x","typ\u0065":"y","mainCl\u0061ss":"M"})");
  ASSERT_TRUE(v) << platform::error_string(v.error());
  EXPECT_EQ(v->id, "x");
  EXPECT_EQ(v->main_class, "M");
  expect_errors(parse_version, {
                                   {R"({"id":"x","\u0069d":"y","type":"z"})", "duplicate field `id`"},
                                   {R"({"\u0049d":"x","type":"y"})", "missing field `id`"},
                               });
}

TEST(VersionJson, GameArgumentForms) {
  auto v = parse_version(R"({"id":"x","type":"y","arguments":{"game":["a\n",{"value":"x"},7,null,[1],true]}})");
  ASSERT_TRUE(v);
  const auto& game = *v->arguments->game;
  ASSERT_EQ(game.size(), 6u);
  ASSERT_NE(game[0].plain(), nullptr);
  // The escape in the raw string is decoded by the JSON parser, so the stored text holds a real
  // newline.
  EXPECT_EQ(*game[0].plain(), "a\n");
  // Everything but a string is kept as a JSON value, including null and the number, so no element
  // is dropped and positions stay the same.
  for (std::size_t i = 1; i < game.size(); ++i) EXPECT_NE(game[i].value(), nullptr) << i;
}

TEST(VersionJson, Errors) {
  // An opened document that already has its required fields; each case adds one member and the
  // closing brace, so the error can only come from that member.
  const std::string base = R"({"id":"x","type":"y",)";
  // Although "libraries" and "nativesList" may be absent, an explicit null is refused for both.
  // The size must be a whole number that is not negative, and 4294967296 is one too large for
  // majorVersion. An array needs its first ten values, may have twelve, and with a thirteenth
  // fails as trailing characters. Five values are reported as length 6, which fits the sixth,
  // "libraries", having a default.
  expect_errors(
      parse_version,
      {
          {R"({"id":"x"})", "missing field `type`"},
          {R"({"assets":"a"})", "missing field `id`"},
          {R"({"id":"x","id":"x","type":"y"})", "duplicate field `id`"},
          {base + R"("nativesList":false,"nativesList":false})", "duplicate field `nativesList`"},
          {base + R"("libraries":null})", "invalid type: null, expected a sequence"},
          {base + R"("nativesList":null})", "invalid type: null, expected a boolean"},
          {base + R"("nativesList":"true"})", "invalid type: string \"true\", expected a boolean"},
          {base + R"("downloads":{"server":{"sha1":"s","size":1,"url":"u"}}})", "missing field `client`"},
          {base + R"("downloads":{"client":{"sha1":"s","size":-1,"url":"u"}}})",
           "invalid value: integer `-1`, expected u64"},
          {base + R"("downloads":{"client":{"sha1":"s","size":1.5,"url":"u"}}})",
           "invalid type: floating point `1.5`, expected u64"},
          {base + R"("downloads":{"client":{"url":"u"}}})", "missing field `sha1`"},
          {base + R"("assetIndex":{"url":"u"}})", "missing field `id`"},
          {base + R"("assetIndex":{"id":"i","sha1":"s","url":"u"}})", "missing field `size`"},
          {base + R"("javaVersion":{"majorVersion":4294967296}})", "invalid value: integer `4294967296`, expected u32"},
          {base + R"("mainClass":null,"mainClass":"m"})", "duplicate field `mainClass`"},
          {base + R"("logging":{"client":{"argument":"a"}}})", "missing field `file`"},
          {base + R"("logging":{"client":{"argument":"a","file":{"id":"c","sha1":"s","url":"u"}}}})",
           "missing field `size`"},
          {R"(["x","release",null,null,null])",
           "invalid length 6, expected struct MinecraftVersionJson with 12 elements"},
          {R"(["x","release",null,null,null,[],null,null,null])",
           "invalid length 9, expected struct MinecraftVersionJson with 12 elements"},
          {R"(["x","release",null,null,null,[],null,null,null,null,false,null,1])", "trailing characters"},
          {R"(["x","release",null,null,null,[],null,null,null,null,])", "trailing comma"},
          {base + R"("downloads":{"client":["s",1]}})",
           "invalid length 2, expected struct DownloadArtifact with 3 elements"},
          {base + R"("javaVersion":[null]})", "invalid length 1, expected struct JavaVersionInfo with 2 elements"},
          {base + R"("arguments":"a"})", "invalid type: string \"a\", expected struct Arguments"},
          {R"({"id":"x","type":"y"} {"id":"x","type":"y"})", "trailing characters"},
      });
  // The accepted neighbours of the errors above: whitespace after the document, downloads with
  // just a client, and the largest majorVersion.
  expect_decodes(parse_version, {R"({"id":"x","type":"y"})"
                                 "\n\n\r\n\t ",
                                 base + R"("downloads":{"client":{"sha1":"s","size":0,"url":"u"}}})",
                                 base + R"("javaVersion":{"majorVersion":4294967295}})"});
}

TEST(VersionJson, NestingLimitCountsKeptValuesOnly) {
  // The document is level 1, "arguments" 2 and "jvm" 3; 124 more arrays
  // inside "jvm" bring an element to 127 levels, 125 to the 128th.
  auto jvm = [](int depth) { return R"({"id":"x","type":"y","arguments":{"jvm":[)" + nested_arrays(depth) + "]}}"; };
  // With 124 arrays the deepest level is 3 + 124 = 127, the last one allowed; one more reaches 128
  // and is refused.
  EXPECT_TRUE(parse_version(jvm(124)));
  auto deep = parse_version(jvm(125));
  ASSERT_FALSE(deep);
  EXPECT_EQ(description(deep.error()), "recursion limit exceeded");
  // The same depth under an unknown key is skipped without counting.
  EXPECT_TRUE(parse_version(R"({"id":"x","type":"y","unknown":)" + nested_arrays(400) + "}"));
  // Skipping works the same for an unknown key inside "arguments", although its neighbours "game"
  // and "jvm" are kept and therefore counted.
  EXPECT_TRUE(parse_version(R"({"id":"x","type":"y","arguments":{"other":)" + nested_arrays(400) + "}}"));
}

TEST(VersionJson, RealisticDocumentRoundTrips) {
  auto v = parse_version(fixture("version_1_21.json"));
  ASSERT_TRUE(v) << platform::error_string(v.error());
  EXPECT_EQ(v->id, "1.21.4");
  EXPECT_EQ(v->asset_index->total_size, 803463720u);
  EXPECT_EQ(v->java_version->major_version, 21u);
  EXPECT_EQ(v->downloads->client.size, 27040898u);
  ASSERT_EQ(v->libraries.size(), 8u);
  const Library& platform_lib = v->libraries[6];
  // The two tables differ in size, 3 natives and 2 classifier downloads, and decoding must not
  // require them to match.
  EXPECT_EQ(platform_lib.natives->size(), 3u);
  EXPECT_EQ(platform_lib.downloads->classifiers->size(), 2u);
  EXPECT_EQ(v->libraries[7].url, "https://maven.example.test/");
  EXPECT_EQ(v->arguments->game->size(), 25u);
  EXPECT_EQ(v->arguments->jvm->size(), 11u);
  ASSERT_TRUE(v->logging && v->logging->client);
  const LoggingConfig& logging = *v->logging->client;
  EXPECT_EQ(logging.argument, "-Dlog4j.configurationFile=${path}");
  EXPECT_EQ(logging.file, (LoggingFile{"client-1.21.2.xml", "3c77a2b1b8e1b9e7f7a6c5d4e3f2a1b0c9d8e7f6", 888,
                                       "https://data.example.test/v1/objects/"
                                       "3c77a2b1b8e1b9e7f7a6c5d4e3f2a1b0c9d8e7f6/client-1.21.2.xml"}));
  EXPECT_EQ(logging.type, "log4j2-xml");
  // The written form is a fixed point: reading it back gives the same record
  // and the same bytes.
  std::string out = compact(*v);
  // The search covers the contents of strings as well as the layout, so this holds only while the
  // fixture's kept strings contain no spaces.
  EXPECT_EQ(out.find_first_of("\n\t "), std::string::npos);
  auto again = parse_version(out);
  ASSERT_TRUE(again);
  // Comparing records shows that no kept data was lost in writing; comparing the bytes below shows
  // that the order of keys is stable too.
  EXPECT_EQ(*again, *v);
  EXPECT_EQ(compact(*again), out);
  // "complianceLevel" is not one of the twelve written keys, so it must not reach the output.
  EXPECT_EQ(out.find("\"complianceLevel\""), std::string::npos);
}

}  // namespace
}  // namespace corvane::game
