/*
 * Pins down which JSON texts deserialize_server_manifest accepts, what serialize_server_manifest
 * writes back, and how a progress record looks as JSON. Many inputs come from manifest_with, which
 * pastes raw JSON pieces into one valid manifest, so a case spells out just the part it bends.
 * Good inputs are judged by the writer's text or by single fields, bad ones by the start of their
 * error message. The tests share constant texts and change no common state.
 */
#include "sync/manifest.hpp"

#include <gtest/gtest.h>

#include <string>

#include "sync/sync_progress.hpp"

namespace tarnavel::sync {
namespace {

// The first test repeats this text in its expected output and the array test checks its category,
// so a change here must be carried there.
const std::string kEntry = R"({"id":"e","name":"E","filename":"a.jar","url":"u","sha1":"s","size":1,"side":"client",)"
                           R"("category":"mods","required":true})";
const std::string kMinecraft = R"({"version":"1.20.1","loader":{"type":"fabric","version":"0.15"}})";

// A manifest object with `members` put in front of the required ones.
std::string manifest_with(const std::string& members, const std::string& files = "[" + kEntry + "]",
                          const std::string& port = "25565") {
  // The extra members go straight after the brace, so they must be empty or end with their own
  // comma. The port and files are pasted unquoted, which lets a case pass null, 2e3 or a quoted
  // string.
  return "{" + members + R"("name":"N","address":"a","port":)" + port + R"(,"minecraft":)" + kMinecraft +
         R"(,"files":)" + files + "}";
}
std::string manifest_port(const std::string& port) { return manifest_with("", "[]", port); }

TEST(ServerManifest, MinimalDocumentTakesDefaultsAndWritesEveryKey) {
  // The id, description, icon, banner and manifestVersion are absent here; they come back as an
  // empty string, three nulls and 0.
  auto m = deserialize_server_manifest(manifest_with(""));
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(serialize_server_manifest(*m),
            R"({"id":"","name":"N","description":null,"address":"a","port":25565,"icon":null,"banner":null,)"
            R"("manifestVersion":0,"minecraft":{"version":"1.20.1","loader":{"type":"fabric","version":"0.15"}},)"
            R"("files":[{"id":"e","name":"E","filename":"a.jar","url":"u","sha1":"s","size":1,"side":"client",)"
            R"("category":"mods","required":true}]})");
}

TEST(ServerManifest, UnknownMembersAtAnyLevelAndMemberOrderDoNotMatter) {
  // "ManifestVersion" differs from the real key by one capital, so its 3 is ignored and the later
  // 7 taken. The whitespace after the object must not count as trailing characters.
  const std::string noisy =
      R"({"files":[{"required":false,"category":"config","side":"Server","size":-5,"sha1":"s","x":{"y":[1]},)"
      R"("url":"u","filename":"c\\d.cfg","name":"E","id":"e"}],"motd":"hi","ManifestVersion":3,)"
      R"("minecraft":{"loader":{"version":"47","type":"forge","extra":null},"version":"1.20.1","z":[]},)"
      R"("port":-1,"address":"a","description":null,"name":"N","id":"i","banner":"b","manifestVersion":7})"
      "\n \t\r\n";
  auto m = deserialize_server_manifest(noisy);
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(serialize_server_manifest(*m),
            R"({"id":"i","name":"N","description":null,"address":"a","port":-1,"icon":null,"banner":"b",)"
            R"("manifestVersion":7,"minecraft":{"version":"1.20.1","loader":{"type":"forge","version":"47"}},)"
            R"("files":[{"id":"e","name":"E","filename":"c\\d.cfg","url":"u","sha1":"s","size":-5,)"
            R"("side":"Server","category":"config","required":false}]})");
  // What the writer gives reads back to the same record.
  auto again = deserialize_server_manifest(serialize_server_manifest(*m));
  // The second result is dereferenced next, so a failed read has to end the test here.
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *m);
}

TEST(ServerManifest, ValuesReadOrRefused) {
  struct Case {
    std::string input;
    std::string message;  // empty: reads
  };
  // Columns point at the last character of the offending token: in {"id":null, the null fills
  // columns 7 to 10. The integer cases sit on the edges of a signed 64-bit value:
  // -9223372036854775808 reads, 9223372036854775808 is one too many. The 40-character cut ends on
  // the opening quote of "minecraft", so the input stops inside a string.
  const Case cases[] = {
      {manifest_with(R"("id":null,)"), "invalid type: null, expected a string at line 1 column 10"},
      {manifest_with(R"("manifestVersion":null,)"), "invalid type: null, expected i64 at line 1 column 23"},
      {manifest_with(R"("description":"d","icon":"i",)"), ""},
      {manifest_port("-1"), ""},
      {manifest_port("70000"), ""},
      {manifest_port("-9223372036854775808"), ""},
      {manifest_port("25565.0"), "invalid type: floating point `25565.0`, expected i64"},
      {manifest_port("2e3"), "invalid type: floating point `2000.0`, expected i64"},
      {manifest_port(R"("25565")"), "invalid type: string \"25565\", expected i64"},
      {manifest_port("null"), "invalid type: null, expected i64"},
      {manifest_port("9223372036854775808"), "invalid value: integer `9223372036854775808`, expected i64"},
      {manifest_with(R"("name":"M",)"), "duplicate field `name` at line 1 column 18"},
      {manifest_with("", "[]"), ""},
      {manifest_with("", "null"), "invalid type: null, expected a sequence"},
      {R"({"name":"N","address":"a","port":1,"minecraft":)" + kMinecraft + R"(,"Files":[]})", "missing field `files`"},
      {R"({"name":"N","address":"a","port":1,"files":[]})", "missing field `minecraft`"},
      {manifest_with("", R"([{"id":"e","name":"E","filename":"a","url":"u","sha1":"s","size":1,"side":"",)"
                         R"("category":"mods"}])"),
       "missing field `required`"},
      {manifest_with("", R"([{"id":"e","name":"E","filename":"a","url":"u","sha1":"s","size":1,"side":"",)"
                         R"("category":"mods","required":"true"}])"),
       "invalid type: string \"true\", expected a boolean"},
      {manifest_with("", "[" + kEntry + ",3]"), "invalid type: integer `3`, expected struct ManifestEntry"},
      {R"({"name":"N","address":"a","port":1,"minecraft":{"version":"1","loader":{"type":"t"}},"files":[]})",
       "missing field `version`"},
      {R"("manifest")", "invalid type: string \"manifest\", expected struct ServerManifest"},
      {manifest_with("") + " {}", "trailing characters"},
      {manifest_with("").substr(0, 40), "EOF while parsing"},
  };
  for (const Case& c : cases) {
    auto m = deserialize_server_manifest(c.input);
    if (c.message.empty()) {
      // Text after << is built only when the check fails, so error() is not asked of a manifest
      // that read.
      EXPECT_TRUE(m) << c.input << ": " << m.error().message();
      continue;
    }
    ASSERT_FALSE(m) << c.input;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and a case may leave out the rest of the message.
    EXPECT_EQ(m.error().message().rfind(c.message, 0), 0u) << c.input << "\n  got: " << m.error().message();
  }
}

TEST(ServerManifest, ArrayForm) {
  // Ten values in field order, from id to files. The closing bracket is left off so that the test
  // can either close the array or add an eleventh value.
  const std::string ten = R"(["i","N",null,"a",1,null,"b",2,)" + kMinecraft + ",[" + kEntry + "]";
  auto m = deserialize_server_manifest(ten + "]");
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->id, "i");
  EXPECT_EQ(m->banner, "b");
  EXPECT_EQ(m->manifest_version, 2);
  ASSERT_EQ(m->files.size(), 1u);
  EXPECT_EQ(m->files[0].category, "mods");

  const std::string nine = R"(["i","N",null,"a",1,null,"b",2,)" + kMinecraft + "]";
  auto short_one = deserialize_server_manifest(nine);
  ASSERT_FALSE(short_one);
  EXPECT_EQ(short_one.error().message().rfind("invalid length 9, expected struct ServerManifest with 10 elements", 0),
            0u)
      << short_one.error().message();

  // An eleventh value is reported as trailing characters, not as a wrong length.
  auto long_one = deserialize_server_manifest(ten + ",3]");
  ASSERT_FALSE(long_one);
  EXPECT_EQ(long_one.error().message().rfind("trailing characters", 0), 0u) << long_one.error().message();

  // A nested record in array form, one value short.
  auto entry = deserialize_server_manifest(R"(["i","N",null,"a",1,null,"b",2,["1",["t"]],[]])");
  // The loader ["t"] has a type but no version; the error names the inner struct, not the
  // manifest.
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error().message().rfind("invalid length 1, expected struct ModLoader with 2 elements", 0), 0u)
      << entry.error().message();
}

TEST(SyncProgress, CompactInMemberOrder) {
  EXPECT_EQ(sync_progress_json({0, 0, "0 files to sync"}, "/games/alpha"),
            R"({"current":0,"total":0,"message":"0 files to sync","gameDir":"/games/alpha"})");
  // 18446744073709551615 is the largest unsigned 64-bit value, so the counter must not pass
  // through a signed or floating type.
  EXPECT_EQ(sync_progress_json({18446744073709551615u, 3, "synced \"a\\b\""}, "C:\\g \"b\""),
            R"({"current":18446744073709551615,"total":3,"message":"synced \"a\\b\"","gameDir":"C:\\g \"b\""})");
}

}  // namespace
}  // namespace tarnavel::sync
