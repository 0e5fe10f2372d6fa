#include "platform/fs/move_entry.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "temp_dir.hpp"

namespace platform::fs {
namespace {

namespace stdfs = std::filesystem;

std::string read(const stdfs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A second folder on another file system when the machine has one
// (/dev/shm is a tmpfs on Linux), so the copy road is taken.
struct OtherDevice {
  stdfs::path root;
  OtherDevice() {
    struct stat a {
    }, b{};
    if (::stat(stdfs::temp_directory_path().c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
      return;
    std::string templ = "/dev/shm/tarnavel-move.XXXXXX";
    if (::mkdtemp(templ.data())) root = templ;
  }
  ~OtherDevice() {
    std::error_code ec;
    if (!root.empty()) stdfs::remove_all(root, ec);
  }
};

// On one file system and across two: a file keeps its content and bits, a
// link moves as a link (never followed), and nothing is replaced or moved
// when the new name is taken or the entry is a folder.
TEST(MoveEntry, MovesFilesAndLinksWithoutFollowingOrReplacing) {
  testing::TempDir here;
  OtherDevice other;
  std::vector<stdfs::path> targets = {here.root / "to"};
  if (!other.root.empty())
    targets.push_back(other.root);
  else
    GTEST_LOG_(INFO) << "no second file system: the copy road is not exercised";
  for (const stdfs::path& to_root : targets) {
    SCOPED_TRACE(to_root.string());
    const stdfs::path from_root = here.root / "from";
    stdfs::create_directories(from_root / "folder");
    stdfs::create_directories(to_root);
    std::ofstream(from_root / "a.zip") << "pack";
    ::chmod((from_root / "a.zip").c_str(), 0640);
    // An old modification time, as a player's file has, kept by either road.
    const struct timespec old_times[2] = {{1'500'000'000, 0}, {1'600'000'000, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (from_root / "a.zip").c_str(), old_times, 0), 0);
    std::ofstream(here.root / "outside.txt") << "outside";
    stdfs::create_symlink(here.root / "outside.txt", from_root / "link");
    std::ofstream(from_root / "taken.txt") << "mine";
    std::ofstream(to_root / "taken.txt") << "theirs";
    auto from = DirHandle::open(from_root);
    auto to = DirHandle::open(to_root);
    ASSERT_TRUE(from && to);

    ASSERT_TRUE(move_entry(*from, "a.zip", *to, "a.zip"));
    EXPECT_FALSE(stdfs::exists(from_root / "a.zip"));
    EXPECT_EQ(read(to_root / "a.zip"), "pack");
    EXPECT_EQ(stdfs::status(to_root / "a.zip").permissions() & stdfs::perms::all,
              stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read);
    struct stat moved {};
    ASSERT_EQ(::stat((to_root / "a.zip").c_str(), &moved), 0);
    EXPECT_EQ(moved.st_mtim.tv_sec, 1'600'000'000);
    EXPECT_EQ(moved.st_mtim.tv_nsec, 123'456'789);

    ASSERT_TRUE(move_entry(*from, "link", *to, "link"));
    EXPECT_TRUE(stdfs::is_symlink(to_root / "link"));
    EXPECT_EQ(stdfs::read_symlink(to_root / "link"), here.root / "outside.txt");
    EXPECT_EQ(read(here.root / "outside.txt"), "outside");

    auto taken = move_entry(*from, "taken.txt", *to, "taken.txt");
    ASSERT_FALSE(taken);
    EXPECT_NE(platform::error_string(taken.error()).find("File exists"), std::string::npos);
    EXPECT_EQ(read(from_root / "taken.txt"), "mine");
    EXPECT_EQ(read(to_root / "taken.txt"), "theirs");

    EXPECT_FALSE(move_entry(*from, "folder", *to, "folder"));
    EXPECT_TRUE(stdfs::is_directory(from_root / "folder"));
    EXPECT_FALSE(stdfs::exists(to_root / "folder"));
    EXPECT_FALSE(move_entry(*from, "missing", *to, "missing"));
    stdfs::remove_all(from_root);
    stdfs::remove_all(to_root);
  }
}

// Across file systems a copy that cannot be made (the new folder refuses
// writes) leaves the original in place and no temporary behind.
TEST(MoveEntry, AFailedCopyLeavesTheOriginal) {
  if (::geteuid() == 0) GTEST_SKIP() << "a read-only folder does not stop root";
  testing::TempDir here;
  OtherDevice other;
  if (other.root.empty()) GTEST_SKIP() << "no second file system";
  std::ofstream(here.root / "a.zip") << "pack";
  ::chmod(other.root.c_str(), 0500);
  auto from = DirHandle::open(here.root);
  auto to = DirHandle::open(other.root);
  ASSERT_TRUE(from && to);
  EXPECT_FALSE(move_entry(*from, "a.zip", *to, "a.zip"));
  ::chmod(other.root.c_str(), 0700);
  EXPECT_EQ(read(here.root / "a.zip"), "pack");
  EXPECT_TRUE(testing::names_in(other.root).empty());
}

}  // namespace
}  // namespace platform::fs
