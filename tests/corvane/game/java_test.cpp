/*
 * Checks the data behind choosing and installing a Java runtime: an index of runtimes by platform
 * and component, a manifest of the files in one runtime, the rule for spotting the Java executable
 * by its path, and the JavaInfo record. The first two are only decoded here, from fixtures and
 * inline text, while JavaInfo is also written back out. Malformed text goes through expect_errors,
 * which compares the description and asks for a position.
 */
#include <gtest/gtest.h>

#include "corvane/game/java.hpp"
#include "doc_test_support.hpp"
#include "platform/json/codec.hpp"

namespace corvane::game {
namespace {

using namespace testing;

constexpr auto parse_runtime_index = [](std::string_view t) { return parse_java_runtime_index(t); };
constexpr auto parse_manifest = [](std::string_view t) { return parse_java_manifest_data(t); };
// This one goes through the generic codec, while the two above call functions of their own. The
// lambdas give all three the same shape for expect_errors.
constexpr auto parse_info = [](std::string_view t) { return platform::json::decode<JavaInfo>(t); };

// The lookup takes two steps, the platform's key and then the component, and yields null when
// there is nothing to return. The same component can exist for one platform and not for another:
// "jre-legacy" is found for linux but not for windows.
TEST(JavaRuntimeIndex, LooksUpThePlatformKey) {
  auto index = parse_runtime_index(fixture("java_runtime_index.json"));
  ASSERT_TRUE(index) << platform::error_string(index.error());
  struct Case {
    const GamePlatform& platform;
    std::string_view component;
    std::size_t entries;  // SIZE_MAX: no such list
  };
  const Case cases[] = {
      {lin, "java-runtime-delta", 1},
      {lin, "jre-legacy", 1},
      {lin, "java-runtime-gamma", SIZE_MAX},
      {win, "java-runtime-delta", 1},
      {win, "jre-legacy", SIZE_MAX},
      {platform_for(OsKind::linux, ArchKind::x86), "jre-legacy", 1},
      {platform_for(OsKind::windows, ArchKind::x86), "jre-legacy", SIZE_MAX},
  };
  for (const Case& c : cases) {
    const auto* list = find_java_runtimes(*index, c.platform, c.component);
    if (c.entries == SIZE_MAX) {
      EXPECT_EQ(list, nullptr) << c.platform.runtime_index_key << " " << c.component;
    } else {
      ASSERT_NE(list, nullptr) << c.platform.runtime_index_key << " " << c.component;
      EXPECT_EQ(list->size(), c.entries);
      // front() needs a non-empty list, so a row that expects a list must not give 0 as its count.
      EXPECT_TRUE(list->front().manifest.has_value());
    }
  }
  EXPECT_EQ(find_java_runtimes(*index, lin, "java-runtime-delta")->front().version->name, "21.0.3");
  // A component with an empty list stays in the decoded index and can still be found there, so
  // finding it does not mean that a runtime is on offer.
  EXPECT_TRUE(index->find("gamecore")->find("jre-legacy")->empty());
}

TEST(JavaRuntimeIndex, EntriesAndErrors) {
  auto empty = parse_runtime_index("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(find_java_runtimes(*empty, lin, "jre-legacy"), nullptr);

  // The second "p" replaces the first and is not merged with it: the "c" list is gone and just the
  // empty "d" remains.
  auto entries = parse_runtime_index(R"({"p":{"c":[{"version":{"name":"v"}},{"manifest":null},{},[null,{"url":"u"}],)"
                                     R"({"manifest":{"url":"m"},"availability":{"group":1}}]},"p":{"d":[]}})");
  ASSERT_TRUE(entries) << platform::error_string(entries.error());
  // The repeated platform key: the later value wins.
  EXPECT_EQ(entries->find("p")->find("c"), nullptr);
  EXPECT_TRUE(entries->find("p")->find("d")->empty());

  auto one = parse_runtime_index(R"({"p":{"c":[{"version":{"name":"v"}},{"manifest":null},[null,{"url":"u"}]]}})");
  ASSERT_TRUE(one);
  const auto& list = *one->find("p")->find("c");
  EXPECT_EQ(list[0].manifest, std::nullopt);
  // An explicit null equals an absent field, so this entry matches a default-built one. Both
  // fields are optional, and callers must check the manifest before they use its url.
  EXPECT_EQ(list[1], JavaVersionManifest{});
  // Written as an array, an entry gives version first and manifest second; here the version is
  // null.
  EXPECT_EQ(list[2].manifest->url, "u");

  // The array form must spell out both elements although either may be null, so [null] fails with
  // length 1. A null value still counts as a first occurrence: a later "manifest" is then a
  // duplicate.
  expect_errors(
      parse_runtime_index,
      {
          // A bad entry under any platform fails the whole index.
          {R"({"windows-x64":{"c":[]},"gamecore":{"c":[{"manifest":{}}]}})", "missing field `url`"},
          {R"({"p":{"c":[[null]]}})", "invalid length 1, expected struct JavaVersionManifest with 2 elements"},
          {R"({"p":{"c":[{"manifest":null,"manifest":{"url":"u"}}]}})", "duplicate field `manifest`"},
          {R"({"p":{"c":[{"version":{}}]}})", "missing field `name`"},
          {R"({"p":{"c":{}}})", "invalid type: map, expected a sequence"},
          {R"({"p":[]})", "invalid type: sequence, expected a map"},
          {"[]", "invalid type: sequence, expected a map"},
      });
}

TEST(JavaManifest, FilesAndErrors) {
  auto m = parse_manifest(fixture("java_manifest.json"));
  ASSERT_TRUE(m) << platform::error_string(m.error());
  EXPECT_EQ(m->files.size(), 5u);
  const JavaManifestFile* java = m->files.find("bin/java");
  ASSERT_NE(java, nullptr);
  EXPECT_EQ(java->executable, true);
  EXPECT_EQ(java->downloads->raw->size, 12904u);
  EXPECT_EQ(m->files.find("bin")->type, "directory");
  // An absent flag stays nullopt and is kept apart from false.
  EXPECT_EQ(m->files.find("release")->executable, std::nullopt);

  // The type is kept as plain text: "File" is accepted and not folded to "file".
  auto bare = parse_manifest(R"({"files":{"a":{"type":"file"},"b":{"type":"File","downloads":{"lzma":)"
                             R"({"url":"u","sha1":"s","size":18446744073709551615}}}}})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare->files.find("a"), (JavaManifestFile{"file", std::nullopt, std::nullopt}));
  // A download may list only the lzma form, so the presence of "downloads" does not promise a raw
  // one.
  EXPECT_FALSE(bare->files.find("b")->downloads->raw.has_value());
  EXPECT_TRUE(parse_manifest(R"({"files":{}})"));

  // Of an entry's three fields, just "type" is required in an object. The array form needs all
  // three, so ["file",null] fails.
  expect_errors(
      parse_manifest,
      {
          {"{}", "missing field `files`"},
          {R"({"files":{"a":{}}})", "missing field `type`"},
          {R"({"files":{"a":{"type":"file","downloads":{"lzma":{"url":"u","size":1}}}}})", "missing field `sha1`"},
          {R"({"files":{"a":{"type":"file","downloads":{"raw":{"url":"u","sha1":"s","size":-1}}}}})",
           "invalid value: integer `-1`, expected u64"},
          {R"({"files":{"a":{"type":"file","downloads":{"raw":{"url":"u","sha1":"s","size":1.5}}}}})",
           "invalid type: floating point `1.5`, expected u64"},
          {R"({"files":{"a":{"type":"file","executable":"true"}}})",
           "invalid type: string \"true\", expected a boolean"},
          {R"({"files":{"a":["file",null]}})", "invalid length 2, expected struct JavaManifestFile with 3 elements"},
      });
}

// The name must sit directly in a directory called exactly "bin", at the start of the path or
// deeper: "jre/bin/java" matches, "xbin/java" and "lib/java" do not. Windows also accepts
// "bin/javaw.exe", but "bin/java.exe" matches on neither platform.
TEST(JavaManifest, ExecutableSearchFollowsThePlatform) {
  struct Case {
    std::string_view path;
    bool on_windows, on_linux;
  };
  const Case cases[] = {
      {"bin/java", true, true},       {"bin/javaw.exe", true, false}, {"jre/bin/java", true, true},
      {"bin/java.exe", false, false}, {"lib/java", false, false},     {"java", false, false},
      {"bin/", false, false},         {"xbin/java", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_java_executable_path(c.path, win), c.on_windows) << c.path;
    EXPECT_EQ(is_java_executable_path(c.path, lin), c.on_linux) << c.path;
  }
}

// The writer puts out all six keys of an item, with null for what is absent, so the text is longer
// than the input. The unknown key "x" is dropped, and false is kept apart from null.
TEST(JavaInfo, DecodesAndWritesAllSixItemKeys) {
  auto info = parse_info(R"({"files":[{"path":"p"},{"path":"q","size":null,"executable":false,"x":1}],"path":"j"})");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->files[0], (JavaFileItem{"p", {}, {}, {}, {}, {}}));
  EXPECT_EQ(platform::json::encode(*info),
            R"({"files":[{"path":"p","executable":null,"sha1":null,"size":null,"url":null,"type":null},)"
            R"({"path":"q","executable":false,"sha1":null,"size":null,"url":null,"type":null}],"path":"j"})");
  auto empty = parse_info(R"({"files":[],"path":"p"})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(platform::json::encode_pretty(*empty), "{\n  \"files\": [],\n  \"path\": \"p\"\n}");
  // In array form "files" comes first. ["files"] fails on the type of that first element before
  // any length is looked at, while [[]] has a valid empty file list and then lacks the path, hence
  // length 1.
  expect_errors(parse_info, {
                                {R"({"path":"p"})", "missing field `files`"},
                                {R"({"files":null,"path":"p"})", "invalid type: null, expected a sequence"},
                                {R"({"files":[{}],"path":"p"})", "missing field `path`"},
                                {R"({"files":[["p",null,null,null,null]],"path":"p"})",
                                 "invalid length 5, expected struct JavaFileItem with 6 elements"},
                                {R"(["files"])", "invalid type: string \"files\", expected a sequence"},
                                {R"([[]])", "invalid length 1, expected struct JavaInfo with 2 elements"},
                            });
}

}  // namespace
}  // namespace corvane::game
