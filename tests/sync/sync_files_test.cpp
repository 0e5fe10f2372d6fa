/*
 * Checks manifest file names and categories as plain text, then the directory walks on a real
 * temporary tree. In the walk test the order matters: the tree is listed while it still has its
 * files, then two files are deleted so that their folders become empty, and only then are empty
 * folders removed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sync/sync.hpp"

namespace tarnavel::sync {
namespace {

namespace fs = std::filesystem;

TEST(ManifestPath, RefusesWhatLeavesItsFolderOrNamesADevice) {
  // Device names are refused in either letter case, below a subfolder and with extensions, as in
  // COM9.tar.gz. The explicit length 7 keeps the embedded NUL; without it the string would end at
  // "a".
  const std::string refused[] = {
      "../x.jar",
      "C:\\x.jar",
      "\\x.jar",
      "/x.jar",
      "./x.jar",
      "a:b.jar",
      "CON",
      "con.txt",
      "Aux.log",
      "lpt1",
      "sub/nul.jar",
      "sub\\..\\x.jar",
      "a/../b",
      "COM9.tar.gz",
      "ok/PRN",
      std::string("a\0b.jar", 7),
      "\\\\server\\share\\x",
  };
  for (const std::string& text : refused) {
    auto r = validate_manifest_path(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message(), "unsafe manifest filename: " + text);
  }
  // Near misses: x.con has the device name only as its extension, and an inner "." passes although
  // a leading ./ is refused above.
  const std::string accepted[] = {"com0.txt",    "lpt0",  "sub\\x.jar", "a/./b.jar", "a//b",      "",
                                  "console.txt", "x.con", ".hidden",    "..x",       "mods/a.jar"};
  for (const std::string& text : accepted) EXPECT_TRUE(validate_manifest_path(text)) << text;
}

TEST(ManifestPath, SlashFormAndCategories) {
  EXPECT_EQ(to_forward_slashes("a\\b/c\\\\d"), "a/b/c//d");
  EXPECT_EQ(category_folder("root"), "");
  EXPECT_EQ(category_folder("defaultconfigs"), "defaultconfigs");
  EXPECT_FALSE(category_folder("Mods"));
  EXPECT_FALSE(category_folder(""));
  std::vector<ManifestEntry> entries(4);
  entries[0].side = "server";
  entries[1].side = "Server";
  entries[3].side = "client";
  // Only the exact text "server" is dropped. The result points into entries, so that vector must
  // outlive it and not grow.
  auto kept = non_server_entries(entries);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0], &entries[1]);
  EXPECT_EQ(kept[2], &entries[3]);
}

class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X in place, so it needs a writable buffer.
    std::string templ = (fs::temp_directory_path() / "tarnavel-sync.XXXXXX").string();
    root_ = ::mkdtemp(templ.data());
  }
  void TearDown() override { fs::remove_all(root_); }
  void file(const fs::path& rel) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << "x";
  }
  fs::path root_;
};

TEST_F(Folder, WalksListFilesAndLinksAndRemoveOnlyEmptySubfolders) {
  file("a.jar");
  file("sub/deep/b.cfg");
  fs::create_directories(root_ / "empty/nested/deeper");
  fs::create_directories(root_ / "outside");
  file("outside/target.txt");
  fs::create_directory_symlink(root_ / "outside", root_ / "sub/link");
  fs::create_symlink(root_ / "missing", root_ / "dangling");

  auto files = list_files_below(root_ / "sub");
  ASSERT_TRUE(files);
  std::vector<std::string> names;
  for (const auto& p : *files) names.push_back(p.generic_string());
  std::ranges::sort(names);
  // The link to a folder is listed as one item; had it been walked, link/target.txt would appear.
  EXPECT_EQ(names, (std::vector<std::string>{"deep/b.cfg", "link"}));

  auto all = list_files_below(root_);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 5u);  // a.jar, b.cfg, link, dangling, outside/target.txt

  auto missing = list_files_below(root_ / "nope");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());

  fs::remove(root_ / "outside/target.txt");
  fs::remove(root_ / "sub/deep/b.cfg");
  remove_empty_dirs(root_ / "sub");
  // The chain empty/nested/deeper goes in one call only if children are removed before their
  // parents are judged.
  remove_empty_dirs(root_);
  EXPECT_TRUE(fs::exists(root_));
  EXPECT_FALSE(fs::exists(root_ / "empty"));
  EXPECT_FALSE(fs::exists(root_ / "outside"));  // emptied through the link, never walked through it
  EXPECT_FALSE(fs::exists(root_ / "sub/deep"));
  // symlink_status looks at the link itself; fs::exists would follow it to a folder that is gone
  // by now.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(root_ / "sub/link")));  // sub holds the link: kept
  EXPECT_TRUE(fs::exists(root_ / "a.jar"));
  remove_empty_dirs(root_ / "nope");  // a missing root is no error
}

}  // namespace
}  // namespace tarnavel::sync
