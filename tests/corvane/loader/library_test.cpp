/*
 * Drives the loader's library records through JSON decoding and encoding, then checks the helpers
 * that work with them. A table-driven helper sends each input down three roads, text, bytes and a
 * parsed tree, and compares whole error messages. The first two must agree, while the tree road
 * has no positions to report and can even accept what the others refuse. The remaining tests fix
 * the written form, the choice of a download address, the name checks and the judgement of files
 * on disk.
 */
#include "corvane/loader/library.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "corvane/loader/made_files.hpp"
#include "platform/fs/temp_dir.hpp"
#include "platform/json/codec.hpp"

namespace corvane::loader {
namespace {

namespace json = platform::json;

// Messages are compared whole, so those for text include the line and column and those for a tree
// do not. The bytes road has no field of its own because it is held to the outcome of the text
// road.
struct Case {
  std::string input;
  std::string text_message;  // empty: decodes from text
  std::string tree_message;  // empty: decodes from a tree
};

// Decodes `input` on the text road, the bytes road and the tree road.
template <class T>
void check_roads(const Case& c) {
  SCOPED_TRACE(c.input);
  auto text = json::decode<T>(std::string_view(c.input));
  auto bytes = json::decode<T>(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(c.input.data()), c.input.size()));
  // The streamed error() is evaluated only when the expectation fails, so a successful decode is
  // not asked for its error.
  if (c.text_message.empty()) {
    EXPECT_TRUE(text) << text.error().message();
  } else {
    // A failed ASSERT leaves only this helper: the other roads of this input are skipped, and the
    // caller's loop goes on with the next input.
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message(), c.text_message);
  }
  EXPECT_EQ(text.has_value(), bytes.has_value());
  if (!text && !bytes) {
    EXPECT_EQ(text.error().message(), bytes.error().message());
  }

  // Input that is not JSON yields no tree, and its tree_message then goes unchecked.
  auto value = json::parse(c.input);
  if (!value) return;
  auto tree = json::decode_value<T>(*value);
  if (c.tree_message.empty()) {
    EXPECT_TRUE(tree) << tree.error().message();
  } else {
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error().message(), c.tree_message);
  }
}

TEST(LoaderLibraryRecords, FormsAndFaultsOnEveryRoad) {
  const std::string five = "invalid length 2, expected struct LoaderLibrary with 5 elements";
  // A length message gives the index of the element that could not be filled, not the count
  // supplied: one element and two elements both report 2, while three are accepted. Columns count
  // from 1 and show where decoding stopped: in the duplicate url case, character 31 is the closing
  // quote of the second key. The tree road accepts that input because parsing has already merged
  // the two keys.
  const Case libraries[] = {
      {R"({"name":"g:a:1"})", "", ""},
      {R"({})", "missing field `name` at line 1 column 2", "missing field `name`"},
      {R"(["g:a:1"])", five + " at line 1 column 9", five},
      {R"(["g:a:1","https://m/"])", five + " at line 1 column 22", five},
      {R"([])", "invalid length 0, expected struct LoaderLibrary with 5 elements at line 1 column 2",
       "invalid length 0, expected struct LoaderLibrary with 5 elements"},
      {R"(["g:a:1",null,null])", "", ""},
      {R"(["g:a:1",null,null,null,true,1])", "trailing characters at line 1 column 30",
       "invalid length 6, expected fewer elements in array"},
      {R"({"name":"g:a:1","url":"a","url":"b"})", "duplicate field `url` at line 1 column 31", ""},
      {R"(null)", "invalid type: null, expected struct LoaderLibrary at line 1 column 4",
       "invalid type: null, expected struct LoaderLibrary"},
      {R"({"name":"g:a:1","clientreq":"true"})",
       "invalid type: string \"true\", expected a boolean at line 1 column 34",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"name":"g:a:1","clientreq":null,"rules":null})", "", ""},
      {R"({"name":"g:a:1","rules":{}})", "invalid type: map, expected a sequence at line 1 column 24",
       "invalid type: map, expected a sequence"},
  };
  for (const auto& c : libraries) check_roads<LoaderLibrary>(c);

  // In the array form the fourth element is url, the one that may not be null; with four nulls it
  // ends at column 20. The size must be a whole number within u64, so 18446744073709551615, the
  // largest, passes while -1 and 1.0 do not.
  const Case artifacts[] = {
      {R"({"path":"a/b.jar"})", "missing field `url` at line 1 column 18", "missing field `url`"},
      {R"([null,null,"p"])", "invalid length 3, expected struct LoaderArtifact with 4 elements at line 1 column 15",
       "invalid length 3, expected struct LoaderArtifact with 4 elements"},
      {R"([null,null,null,null])", "invalid type: null, expected a string at line 1 column 20",
       "invalid type: null, expected a string"},
      {R"({"url":"u","size":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 20",
       "invalid value: integer `-1`, expected u64"},
      {R"({"url":"u","size":1.0})", "invalid type: floating point `1.0`, expected u64 at line 1 column 21",
       "invalid type: floating point `1.0`, expected u64"},
      {R"({"url":"u","size":null,"sha1":null})", "", ""},
      {R"({"url":"u","size":18446744073709551615})", "", ""},
  };
  for (const auto& c : artifacts) check_roads<LoaderArtifact>(c);

  check_roads<LoaderLibraryDownloads>(
      {"[]", "invalid length 0, expected struct LoaderLibraryDownloads with 1 element at line 1 column 2",
       "invalid length 0, expected struct LoaderLibraryDownloads with 1 element"});
  // The optional forms take null as absent.
  auto none = json::decode<std::optional<LoaderArtifact>>(std::string_view("null"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // A default-constructed Value is null. The outer result tells whether decoding succeeded and the
  // inner optional whether anything was there, so the two are checked separately.
  auto list = json::decode_value<std::optional<std::vector<LoaderLibrary>>>(json::Value());
  ASSERT_TRUE(list);
  EXPECT_FALSE(*list);
}

TEST(LoaderLibraryRecords, WrittenWithEveryKeyInOrder) {
  // The record has no size key, so it is dropped on decoding and leaves no trace in the encoded
  // text. Absent optional fields are written as null rather than left out.
  auto lib = json::decode<LoaderLibrary>(std::string_view(R"({"size":3,"name":"g:a:1"})"));
  ASSERT_TRUE(lib);
  EXPECT_FALSE(lib->url || lib->downloads || lib->rules || lib->clientreq);
  EXPECT_EQ(json::encode(*lib), R"({"name":"g:a:1","url":null,"downloads":null,"rules":null,"clientreq":null})");

  // The content of rules is kept as free JSON: arrays hold their order, while object keys come
  // back sorted by byte value, with Z before action and action before os. The record's own keys
  // follow a fixed order instead.
  auto full = json::decode<LoaderLibrary>(std::string_view(
      R"({"name":"g:a:1","downloads":{},"rules":[{"os":{"name":"x"},"action":"allow","Z":[{"b":1,"a":2}]}],)"
      R"("clientreq":false})"));
  ASSERT_TRUE(full);
  ASSERT_TRUE(full->downloads);
  EXPECT_FALSE(full->downloads->artifact);
  EXPECT_EQ(json::encode(*full),
            R"({"name":"g:a:1","url":null,"downloads":{"artifact":null},)"
            R"("rules":[{"Z":[{"a":2,"b":1}],"action":"allow","os":{"name":"x"}}],"clientreq":false})");

  // Parsing keeps the last of two equal keys, so url becomes b here. An empty rules array must
  // stay distinct from an absent one and is written as [].
  auto tree = json::parse(R"({"name":"g:a:1","url":"a","url":"b","rules":[]})");
  ASSERT_TRUE(tree);
  auto last = json::decode_value<LoaderLibrary>(*tree);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->url, "b");
  ASSERT_TRUE(last->rules);
  EXPECT_TRUE(last->rules->empty());
  EXPECT_EQ(json::encode_pretty(*last),
            "{\n  \"name\": \"g:a:1\",\n  \"url\": \"b\",\n  \"downloads\": null,\n"
            "  \"rules\": [],\n  \"clientreq\": null\n}");
}

TEST(LibraryDownloadUrl, ArtifactFirstThenTheBaseWithoutTrailingSlashes) {
  const std::string central = "https://central.example/maven2/";
  // The initialisers are positional: name, url, downloads, rules, clientreq.
  auto with = [](std::optional<std::string> url, std::optional<LoaderLibraryDownloads> downloads) {
    return LoaderLibrary{"g.h:a:1", std::move(url), std::move(downloads), std::nullopt, std::nullopt};
  };
  // An artifact's address is returned as it stands, trailing slash included. Without an artifact,
  // the library's own url loses its trailing slashes before folder and file name are added, so
  // three slashes give the same address as none. A url made only of slashes still counts as given:
  // the result starts with /g/h rather than with the central base.
  struct Row {
    LoaderLibrary library;
    std::string expected;
  } rows[] = {
      {with("https://m.example///", std::nullopt), "https://m.example/g/h/a/1/a-1.jar"},
      {with("https://m.example/", LoaderLibraryDownloads{LoaderArtifact{std::nullopt, 1, std::nullopt, ""}}), ""},
      {with(std::nullopt, LoaderLibraryDownloads{LoaderArtifact{std::nullopt, std::nullopt, "p", "https://x/y/"}}),
       "https://x/y/"},
      {with("https://m.example", LoaderLibraryDownloads{}), "https://m.example/g/h/a/1/a-1.jar"},
      {with(std::nullopt, std::nullopt), "https://central.example/maven2/g/h/a/1/a-1.jar"},
      {with("", std::nullopt), "/g/h/a/1/a-1.jar"},
      {with("///", std::nullopt), "/g/h/a/1/a-1.jar"},
  };
  for (const auto& r : rows) EXPECT_EQ(library_download_url(r.library, "g/h/a/1", "a-1.jar", central), r.expected);
}

TEST(LoaderHelpers, SplitsAndNames) {
  // A version member is all that collect_version_names needs of a build. It keeps the input order,
  // so 0.2 stays ahead of 0.1.
  struct Build {
    std::string version;
  };
  EXPECT_EQ(join_names(collect_version_names(std::vector<Build>{{"0.2"}, {"0.1"}})), "0.2, 0.1");
  EXPECT_EQ(join_names({}), "");
  EXPECT_TRUE(is_plain_file_name("fabric-loader-0.15-1.20"));
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "C:x"}) EXPECT_FALSE(is_plain_file_name(bad)) << bad;
}

// An empty file is sound only where its digest says it is meant to be
// empty; a made file recorded with that digest is no damage.
TEST(LoaderFiles, AnEmptyFileIsSoundOnlyByTheEmptyDigest) {
  platform::fs::testing::TempDir dir;
  const auto empty = dir.root / "empty.txt";
  const auto full = dir.root / "full.txt";
  // Each temporary stream closes its file at the end of its statement, so the contents are in
  // place before a check reads them.
  std::ofstream(empty).flush();
  std::ofstream(full) << "abc";
  const std::string empty_sha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
  const std::string abc_sha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
  // Digests match whatever their letter case. An empty file recorded with the digest of other
  // content is reported as empty, not as digest_mismatch.
  const struct {
    std::filesystem::path file;
    std::string sha1;
    FileFault fault;
  } cases[] = {
      {empty, "", FileFault::empty},
      {empty, empty_sha1, FileFault::none},
      {empty, "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709", FileFault::none},
      {empty, abc_sha1, FileFault::empty},
      {full, empty_sha1, FileFault::digest_mismatch},
      {full, abc_sha1, FileFault::none},
  };
  for (const auto& c : cases) EXPECT_EQ(file_fault(c.file, c.sha1), c.fault) << c.file << " " << c.sha1;
  EXPECT_TRUE(unsound_install_made({}, {{empty.string(), empty_sha1}}).empty());
  EXPECT_EQ(unsound_install_made({}, {{empty.string(), abc_sha1}}).size(), 1u);
}

}  // namespace
}  // namespace corvane::loader
