/*
 * Checks that a file is written whole or not at all. A write that succeeds replaces the content
 * under the name, one that fails leaves what was there, and in both cases the folder listing must
 * show no temporary file left over.
 */
#include "platform/fs/atomic_file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "temp_dir.hpp"

namespace platform::fs {
namespace {

namespace stdfs = std::filesystem;

using testing::names_in;
using testing::TempDir;

TEST(AtomicFile, CreatesFoldersReplacesAndKeepsMode) {
  TempDir t;
  stdfs::path file = t.root / "a" / "b" / "f.json";
  ASSERT_TRUE(write_file_atomic(file, "first"));
  ::chmod(file.c_str(), 0600);
  // The second write meets a file with mode 0600 and must carry that mode over to the new content.
  ASSERT_TRUE(write_file_atomic(file, "second"));
  EXPECT_EQ(*read_whole_file(file), "second");
  EXPECT_EQ(stdfs::status(file).permissions(), stdfs::perms::owner_read | stdfs::perms::owner_write);
  EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"f.json"});
}

// On POSIX, renaming over a file needs write permission on its folder, not on the file, so the
// refusal must come from looking at the file itself.
TEST(AtomicFile, ReadOnlyFileFailsAndKeepsItsText) {
  TempDir t;
  stdfs::path file = t.root / "f.json";
  ASSERT_TRUE(write_file_atomic(file, "old"));
  ::chmod(file.c_str(), 0444);
  auto r = write_file_atomic(file, "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(error_string(r.error()), "cannot write " + file.string() + ": Permission denied");
  EXPECT_EQ(*read_whole_file(file), "old");
  EXPECT_EQ(names_in(t.root), std::vector<std::string>{"f.json"});
}

TEST(AtomicFile, FailedRenameLeavesNoTemporaryFile) {
  TempDir t;
  stdfs::path target = t.root / "busy";
  // A regular file cannot be renamed over a folder, which makes the last step of the write fail.
  stdfs::create_directories(target / "inside");
  EXPECT_FALSE(write_file_atomic(target, "text"));
  EXPECT_TRUE(stdfs::is_directory(target / "inside"));
  EXPECT_EQ(names_in(t.root), std::vector<std::string>{"busy"});
}

TEST(AtomicFile, OverlappingWritesLeaveOneWholeContent) {
  TempDir t;
  stdfs::path file = t.root / "f.json";
  // The lengths and letters differ, so a mix of two writes or a leftover tail would equal neither
  // text.
  const std::string a(200000, 'a'), b(300000, 'b');
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i)
    writers.emplace_back([&, i] {
      for (int k = 0; k < 5; ++k) ASSERT_TRUE(write_file_atomic(file, i % 2 ? a : b));
    });
  for (auto& w : writers) w.join();
  // Read only after the joins; which of the 40 writes came last is open, so either text is
  // accepted.
  std::string text = *read_whole_file(file);
  EXPECT_TRUE(text == a || text == b);
  EXPECT_EQ(names_in(t.root), std::vector<std::string>{"f.json"});
}

TEST(AtomicFile, ReadNamesTheMissingFile) {
  auto r = read_whole_file("/nonexistent-dir/x.json");
  ASSERT_FALSE(r);
  EXPECT_EQ(error_string(r.error()), "cannot read /nonexistent-dir/x.json: No such file or directory");
}

}  // namespace
}  // namespace platform::fs
