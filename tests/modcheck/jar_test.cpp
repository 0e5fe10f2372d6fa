/*
 * Builds ZIP archives in memory and runs the jar reader over them, from opening and entry lookup
 * to manifest attributes and nested jars. The helpers turn a list of entries into bytes, open them
 * and hand back a JarFile, so a test body deals only with the calls made on it. Failures come back
 * as values whose display() text is compared, while an entry that is merely absent is a success
 * holding an empty optional. Version resolution, error building, name filters and display names
 * work on plain values and need no archive.
 */
#include "modcheck/jar.hpp"

#include <gtest/gtest.h>

#include "modcheck/jar_fixture.hpp"
#include "platform/json/json.hpp"

namespace modcheck {
namespace {

using modtest::as_bytes;
using modtest::JarEntry;

// The path is only a label stored in the JarFile; the content comes from the bytes. The streamed
// message is evaluated only when the expectation fails, so error() is not called on a jar that
// opened.
JarFile open_jar(const std::vector<JarEntry>& entries, std::string path = "mods/test.jar") {
  auto jar = open_mod_jar(as_bytes(modtest::jar_bytes(entries)), path);
  EXPECT_TRUE(jar) << jar.error().display();
  return std::move(*jar);
}

// Raw entries let a test set the size, CRC and flags in the header independently of the data,
// which is how headers that contradict their content are made.
JarFile open_raw(const std::vector<ziptest::RawEntry>& entries) {
  auto jar = open_mod_jar(as_bytes(ziptest::build_zip(entries)), "raw.jar");
  EXPECT_TRUE(jar) << jar.error().display();
  return std::move(*jar);
}

// Returns "" for a successful read, present or absent, so comparing with an expected message also
// fails when the read unexpectedly succeeds.
std::string error_of(const ReadResult<std::optional<Bytes>>& r) { return r ? "" : r.error().display(); }

TEST(ModCheckJar, OpensFromMemoryWithEntriesInDirectoryOrder) {
  auto empty = open_mod_jar({}, "e.jar");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().display(), "Invalid JAR (not a readable ZIP archive): file is empty");
  auto junk = open_mod_jar(as_bytes("this is not a zip archive"), "j.jar");
  ASSERT_FALSE(junk);
  ASSERT_TRUE(std::holds_alternative<InvalidJar>(junk.error().kind));
  EXPECT_FALSE(std::get<InvalidJar>(junk.error().kind).message.empty());

  JarFile jar = open_jar({{"META-INF/", "", true}, {"b.txt", "bee"}, {"a.txt", "ay", true}});
  EXPECT_EQ(jar.path, "mods/test.jar");
  // The names are deliberately not in alphabetical order: b.txt before a.txt shows that nothing is
  // sorted, and the directory entry is kept too.
  EXPECT_EQ(jar.entry_names, (std::vector<std::string>{"META-INF/", "b.txt", "a.txt"}));
  auto b = read_jar_entry(jar, "b.txt");
  // There are two layers to unwrap: the result says whether reading worked, the optional inside
  // says whether the entry exists.
  ASSERT_TRUE(b && *b);
  EXPECT_EQ(**b, as_bytes("bee"));
  // Names are compared exactly: another letter case is simply absent.
  auto other_case = read_jar_entry(jar, "B.txt");
  ASSERT_TRUE(other_case);
  EXPECT_FALSE(*other_case);
}

// Only produced bytes count: a header that declares less does not let an
// entry past the cap, and one of exactly the cap is read whole.
TEST(ModCheckJar, EntryCapCountsProducedBytes) {
  const std::string exact(MAX_ENTRY_BYTES, 'a');
  // One byte past the cap, 67108865 in all, is the smallest content that must be refused.
  ziptest::RawEntry over = ziptest::deflated("META-INF/MANIFEST.MF", std::string(MAX_ENTRY_BYTES + 1, 'b'));
  over.declared_size = 1000;
  JarFile jar = open_raw({ziptest::deflated("exact.bin", exact), over});
  auto got = read_jar_entry(jar, "exact.bin");
  ASSERT_TRUE(got && *got) << error_of(got);
  EXPECT_EQ((*got)->size(), MAX_ENTRY_BYTES);
  EXPECT_EQ(error_of(read_jar_entry(jar, "META-INF/MANIFEST.MF")),
            "Invalid JAR (not a readable ZIP archive): 'META-INF/MANIFEST.MF' exceeds the 67108864-byte entry limit");
  // The oversized manifest is no reason to fail: it is just absent.
  EXPECT_FALSE(read_jar_manifest(jar, "Manifest-Version"));
}

TEST(ModCheckJar, UnreadableEntriesNameTheEntry) {
  ziptest::RawEntry bad_crc = ziptest::stored("crc.txt", "data");
  // The stored bytes are intact, but their real checksum is not 1, so the failure can only come
  // from comparing CRCs.
  bad_crc.declared_crc = 1;
  ziptest::RawEntry encrypted = ziptest::stored("secret.txt", "data");
  // Bit 0 of the ZIP general-purpose flags marks an entry as encrypted.
  encrypted.flags = 1;
  ziptest::RawEntry broken = ziptest::deflated("broken.txt", "some text to deflate");
  // Not a valid deflate stream: the first byte already announces block type 3, which the format
  // reserves.
  broken.data = "\xFF\xFF\xFF\xFF";
  // Opening must succeed although no entry can be read, because these faults surface only when an
  // entry is requested.
  JarFile jar = open_raw({bad_crc, encrypted, broken});
  EXPECT_TRUE(error_of(read_jar_entry(jar, "crc.txt"))
                  .starts_with("Invalid JAR (not a readable ZIP archive): cannot decompress 'crc.txt': CRC-32"))
      << error_of(read_jar_entry(jar, "crc.txt"));
  EXPECT_TRUE(error_of(read_jar_entry(jar, "secret.txt"))
                  .starts_with("Invalid JAR (not a readable ZIP archive): cannot read 'secret.txt': "));
  std::string inflate = error_of(read_jar_entry(jar, "broken.txt"));
  EXPECT_TRUE(inflate.starts_with("Invalid JAR (not a readable ZIP archive): cannot decompress 'broken.txt': "))
      << inflate;
  // The common prefix is 42 characters long, so the first "cannot decompress" starts at index 42.
  // Searching from 50 finds only a second one, which would mean the error had been wrapped twice.
  EXPECT_EQ(inflate.find("cannot decompress", 50), std::string::npos) << inflate;
}

TEST(ModCheckJar, TextDropsTheMarkAndReportsTheFirstBadSequence) {
  struct Case {
    std::string content;
    std::string text;   // expected text, or
    std::string error;  // the UTF-8 description
  };
  // Indexes count from after the byte order mark, so 0xFF behind a mark is at 0, not 3. 0xE2 opens
  // a three-byte sequence: followed by 0x82 and then 'A' it is invalid after 2 bytes, but when the
  // text ends after 0x82 it is reported as incomplete.
  const Case cases[] = {
      {"\xEF\xBB\xBF{\"id\":1}", "{\"id\":1}", ""},
      {"\xEF\xBB\xBF\xFF", "", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab\x80", "", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xE2\x82\x41", "", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"ok \xE2\x82", "", "incomplete utf-8 byte sequence from index 3"},
  };
  for (const auto& c : cases) {
    JarFile jar = open_jar({{"fabric.mod.json", c.content}});
    auto t = read_jar_text(jar, "fabric.mod.json");
    if (c.error.empty()) {
      ASSERT_TRUE(t && *t);
      EXPECT_EQ(**t, c.text);
    } else {
      ASSERT_FALSE(t);
      EXPECT_EQ(t.error().display(), "Invalid metadata in fabric.mod.json: not valid UTF-8: " + c.error);
    }
  }
}

TEST(ModCheckJar, ManifestAttributeWithContinuation) {
  // The implementation-version line starts with spaces yet is read as an attribute, with its name
  // trimmed and matched in any letter case. The next line continues it: one leading space goes,
  // "-rc" is appended and the result is trimmed to "3.4-rc". The first match wins, so 9.9 is not
  // returned.
  JarFile jar = open_jar({{"META-INF/MANIFEST.MF",
                           "Manifest-Version: 1.0\r\nNo colon here\r\n  implementation-version :  3.4\r\n -rc  \r\n"
                           "Implementation-Version: 9.9\r\n"}});
  EXPECT_EQ(read_jar_manifest(jar, "Implementation-Version"), "3.4-rc");
  EXPECT_EQ(read_jar_manifest(jar, "manifest-version"), "1.0");
  EXPECT_FALSE(read_jar_manifest(jar, "Main-Class"));
  // A missing manifest and one that is not valid UTF-8 both give an empty result rather than an
  // error.
  EXPECT_FALSE(read_jar_manifest(open_jar({{"a.txt", "x"}}), "Manifest-Version"));
  EXPECT_FALSE(read_jar_manifest(open_jar({{"META-INF/MANIFEST.MF", "Manifest-Version: \xFF"}}), "Manifest-Version"));
}

TEST(ModCheckJar, VersionPlaceholder) {
  struct Case {
    std::string declared;
    std::optional<std::string> implementation;
    std::string version;
    std::string warning;
  };
  const std::string dev =
      "Version is ${file.jarVersion} but META-INF/MANIFEST.MF has no Implementation-Version (typical for dev builds)";
  // The manifest value is trimmed, and a blank one or one that is itself a placeholder counts as
  // missing. Any other placeholder makes the version unknown even when the manifest has a value. A
  // plain declared version is returned untouched, spaces included.
  const Case cases[] = {
      {"${file.jarVersion}", " 2.0.1 ", "2.0.1", ""},
      {"${file.jarVersion}", std::nullopt, "unknown", dev},
      {"${file.jarVersion}", "  ", "unknown", dev},
      {"${file.jarVersion}", "${version}", "unknown", dev},
      {"1.0-${build}", "2.0", "unknown", "Version '1.0-${build}' contains an unresolved placeholder"},
      {"", "2.0", "unknown", "No version declared in metadata"},
      {" 1.2 ", std::nullopt, " 1.2 ", ""},
  };
  for (const auto& c : cases) {
    // The list starts non-empty to show that warnings are appended and earlier ones survive.
    std::vector<std::string> warnings{"earlier"};
    EXPECT_EQ(resolve_version_placeholder(c.declared, c.implementation, warnings), c.version) << c.declared;
    std::vector<std::string> expected{"earlier"};
    if (!c.warning.empty()) expected.push_back(c.warning);
    EXPECT_EQ(warnings, expected) << c.declared;
  }
}

TEST(ModCheckJar, MetadataErrorsCarryTheFileAndTheReaderText) {
  auto parsed = platform::json::parse("{\"id\": }");
  ASSERT_FALSE(parsed);
  ModReadError e = json_metadata_error("quilt.mod.json", parsed.error());
  ASSERT_TRUE(std::holds_alternative<InvalidMetadata>(e.kind));
  EXPECT_EQ(std::get<InvalidMetadata>(e.kind).file, "quilt.mod.json");
  EXPECT_EQ(e.display(), "Invalid metadata in quilt.mod.json: " + platform::error_string(parsed.error()));
  EXPECT_NE(e.display().find(" at line 1 column "), std::string::npos);
  EXPECT_EQ(metadata_error("fabric.mod.json", "root is not a JSON object").display(),
            "Invalid metadata in fabric.mod.json: root is not a JSON object");
}

TEST(ModCheckJar, EntryFilters) {
  const std::vector<std::string> names{"a/B.class",
                                       "META-INF/versions/17/a/B.class",
                                       "x.classy",
                                       "c.class",
                                       "META-INF/jarjar/x.jar",
                                       "META-INF/jarjar/a/b/y.jar",
                                       "META-INF/JARJAR/z.jar",
                                       "META-INF/jarjar/readme.txt",
                                       "lib/w.jar"};
  // Classes under META-INF/versions are left out, and the suffix must end the name, which excludes
  // "x.classy".
  EXPECT_EQ(class_entry_names(names), (std::vector<std::string>{"a/B.class", "c.class"}));
  // Deeper folders under META-INF/jarjar count, but the folder name is case-sensitive and
  // lib/w.jar lies outside it.
  EXPECT_EQ(nested_jar_entries(names),
            (std::vector<std::string>{"META-INF/jarjar/x.jar", "META-INF/jarjar/a/b/y.jar"}));
}

// Each candidate is visited once, jarjar entries first, then the declared
// paths in order; the visitor owns the bytes it is handed.
TEST(ModCheckJar, NestedJarsVisitedOneAtATime) {
  JarFile jar = open_jar({{"META-INF/jarjar/a/b/deep.jar", "deep"},
                          {"META-INF/JARJAR/upper.jar", "upper"},
                          {"lib/declared.jar", "declared"},
                          {"META-INF/jarjar/first.jar", "first"}});
  std::vector<std::pair<std::string, std::string>> seen;
  // deep.jar and first.jar come from the jarjar folder in archive order. Of the declared paths,
  // first.jar has already been visited, missing.jar is skipped silently and the second
  // lib/declared.jar is a repeat, which leaves three visits.
  find_nested_jars(
      jar, {"lib/declared.jar", "META-INF/jarjar/first.jar", "missing.jar", "lib/declared.jar"},
      [&](const std::string& name, Bytes bytes) { seen.emplace_back(name, std::string(bytes.begin(), bytes.end())); });
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"META-INF/jarjar/a/b/deep.jar", "deep"},
                                                                    {"META-INF/jarjar/first.jar", "first"},
                                                                    {"lib/declared.jar", "declared"}}));
}

TEST(ModCheckJar, DisplayName) {
  EXPECT_EQ(jar_display_name("mods/a.jar"), "a.jar");
  // A trailing slash is ignored, while a path with no usable last component, such as ".." or the
  // root, is shown whole.
  EXPECT_EQ(jar_display_name("mods/sub/"), "sub");
  EXPECT_EQ(jar_display_name("mods/.."), "mods/..");
  EXPECT_EQ(jar_display_name("/"), "/");
}

}  // namespace
}  // namespace modcheck
