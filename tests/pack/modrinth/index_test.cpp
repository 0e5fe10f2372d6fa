/*
 * Checks the decoder for modrinth.index.json. A table pairs input texts with the exact message
 * expected, or with none where the text must decode; a second test inspects the decoded values,
 * mainly how absent, null and empty members differ.
 */
#include "pack/modrinth/index.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarnavel::pack::modrinth {
namespace {

using app::args::EnvSupport;

struct Case {
  std::string text;
  const char* message;  // nullptr: decodes
};

// Columns count from 1 and mark where decoding stopped. {"name":"P"} is 12 characters and lacks
// versionId, reported at the closing brace; a repeated "name" is reported at the end of the second
// key, column 34. Leading blank lines are accepted but a byte order mark is not. The file size
// 5000000000 does not fit in 32 bits, so the field must be wider.
const Case kCases[] = {
    {R"({"name":"P","versionId":"1"})", nullptr},
    {"\n\r\n  {\"name\":\"P\",\"versionId\":\"1\"} \n", nullptr},
    {"\xEF\xBB\xBF{\"name\":\"P\",\"versionId\":\"1\"}", "expected value at line 1 column 1"},
    {R"({"name":"P"})", "missing field `versionId` at line 1 column 12"},
    {R"({"name":"P","versionId":"1","name":"Q"})", "duplicate field `name` at line 1 column 34"},
    {R"({"name":"P","versionId":"1"} {})", "trailing characters at line 1 column 30"},
    {R"({"name":"P","versionId":"1","files":[{"path":"a","fileSize":5000000000}]})", nullptr},
    {R"({"name":"P","versionId":"1","files":[{"path":"a","fileSize":1.5}]})",
     "invalid type: floating point `1.5`, expected u64 at line 1 column 63"},
    {R"({"name":"P","versionId":"1","files":[{"path":"a","fileSize":-1}]})",
     "invalid value: integer `-1`, expected u64 at line 1 column 62"},
    {R"({"name":"P","versionId":"1","files":[{"path":"a","hashes":null}]})",
     "invalid type: null, expected struct MrHashes at line 1 column 62"},
    {R"({"name":"P","versionId":"1","files":[{"path":"a","downloads":[1]}]})",
     "invalid type: integer `1`, expected a string at line 1 column 63"},
    {R"({"name":"P","versionId":"1","files":[{"hashes":{}}]})", "missing field `path` at line 1 column 50"},
    {R"({"name":"P","versionId":"1","files":[{"path":"a"},{"path":"b","env":{"client":"Required"}}]})",
     "unknown variant `Required`, expected one of `required`, `optional`, `unsupported` at line 1 column 88"},
    {R"({"name":"P","versionId":"1","dependencies":{"minecraft":1}})",
     "invalid type: integer `1`, expected a string at line 1 column 57"},
    {R"({"name":"P","versionId":"1","extra":{"a":[1,{"b":null}]},"files":[{"path":"a","x":[{}]}]})", nullptr},
};

TEST(MrIndexTest, DecodesOrFailsWithTheDecodersMessage) {
  for (const auto& c : kCases) {
    // Names the input in a failure, since all cases share the same assertions.
    SCOPED_TRACE(c.text);
    auto r = decode_mr_index(c.text);
    if (!c.message) {
      EXPECT_TRUE(r.has_value()) << r.error().message();
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), c.message);
    }
  }
}

TEST(MrIndexTest, DefaultsEnvAndDependencies) {
  // The repeated "minecraft" key is deliberate: among dependencies the last value wins, leaving
  // two entries, whereas a repeated top-level field is an error.
  auto r = decode_mr_index(R"({"name":"P","versionId":"1","summary":null,"files":[
      {"path":"mods/a.jar"},
      {"path":"b","env":null,"hashes":{"sha1":"ab","sha512":null},"downloads":["u1","u2"],"fileSize":7},
      {"path":"c","env":{}},
      {"path":"d","env":{"client":"optional","server":"unsupported"}}],
    "dependencies":{"minecraft":"1.20","fabric-loader":"0.1","minecraft":"1.20.1"}})");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(r->summary);
  ASSERT_EQ(r->files.size(), 4u);
  const auto& a = r->files[0];
  EXPECT_FALSE(a.env);
  EXPECT_FALSE(a.hashes.sha1);
  EXPECT_TRUE(a.downloads.empty());
  EXPECT_EQ(a.file_size, 0u);
  const auto& b = r->files[1];
  // A null env equals a missing one, while the empty object of the third file gives an env with
  // both sides unset. A single hash may be null too, though a null `hashes` is refused in the
  // table above.
  EXPECT_FALSE(b.env);
  EXPECT_EQ(b.hashes.sha1, "ab");
  EXPECT_FALSE(b.hashes.sha512);
  EXPECT_EQ(b.downloads, (std::vector<std::string>{"u1", "u2"}));
  ASSERT_TRUE(r->files[2].env);
  EXPECT_FALSE(r->files[2].env->client);
  EXPECT_FALSE(r->files[2].env->server);
  EXPECT_EQ(r->files[3].env->client, EnvSupport::optional);
  EXPECT_EQ(r->files[3].env->server, EnvSupport::unsupported);
  EXPECT_EQ(r->dependencies.at("minecraft"), "1.20.1");
  EXPECT_EQ(r->dependencies.size(), 2u);
}

}  // namespace
}  // namespace tarnavel::pack::modrinth
