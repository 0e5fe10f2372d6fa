#include "platform/store/file_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/crypto/digest.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/fs/temp_name.hpp"
#include "platform/fs/shared_file.hpp"
#include "platform/fs/temp_dir.hpp"

namespace platform::store {
namespace {

namespace stdfs = std::filesystem;
using platform::fs::DirHandle;
using platform::fs::testing::TempDir;

std::string sha1_hex(std::string_view text) {
  return platform::crypto::digest_hex(platform::crypto::DigestAlgorithm::Sha1, text);
}

void write(const stdfs::path& p, std::string_view text) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

std::string read(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct stat stat_of(const stdfs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

// One byte of `p` written in place, its times then put back to `was`'s: its
// size and modification time are as they were, its change time moved.
void write_in_place(const stdfs::path& p, const struct stat& was) {
  const int fd = ::open(p.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "X", 1, 3), 1);
  const timespec times[2] = {was.st_atim, was.st_mtim};
  ::futimens(fd, times);
  ::close(fd);
}

DirHandle folder(const stdfs::path& p) {
  stdfs::create_directories(p);
  return std::move(*DirHandle::open(p));
}

// A store in a folder of its own, with game folders "a", "b", ... beside it
// (on one file system), and one file fetched into "a" and adopted.
struct SharedStore : ::testing::Test {
  TempDir tmp;
  std::shared_ptr<FileStore> store = FileStore::at(tmp.root / "store");
  const std::string content = "asset object content";
  const std::string sha1 = sha1_hex(content);
  stdfs::path stored() const { return tmp.root / "store" / "sha1" / sha1.substr(0, 2) / sha1; }
  void fetch_into(const std::string& game) {
    // A fetch puts a new file in place; it never writes through the name.
    stdfs::remove(tmp.root / game / "obj");
    write(tmp.root / game / "obj", content);
    ::chmod((tmp.root / game / "obj").c_str(), 0644);
    DirHandle a = folder(tmp.root / game);
    auto adopted = store->adopt(sha1, a, "obj", stat_of(tmp.root / game / "obj"));
    ASSERT_EQ(adopted.outcome, FileStore::Outcome::done);
    EXPECT_TRUE(store->vouches(sha1, adopted.now));
  }
};

TEST_F(SharedStore, SecondFolderGetsALinkToTheVerifiedFile) {
  ASSERT_TRUE(store);
  DirHandle b = folder(tmp.root / "b");
  EXPECT_EQ(store->place(sha1, b, "obj", true).outcome, FileStore::Outcome::none);
  fetch_into("a");
  auto placed = store->place(sha1, b, "obj", false);
  ASSERT_EQ(placed.outcome, FileStore::Outcome::done);
  EXPECT_EQ(stat_of(tmp.root / "b" / "obj").st_ino, stat_of(tmp.root / "a" / "obj").st_ino);
  EXPECT_EQ(stat_of(stored()).st_nlink, 3u);
  EXPECT_EQ(read(tmp.root / "b" / "obj"), content);
  // Both folders' files are vouched for as they are now, and a present
  // entry at the name is replaced, not written through.
  EXPECT_TRUE(store->vouches(sha1, stat_of(tmp.root / "b" / "obj")));
  EXPECT_TRUE(store->vouches(sha1, stat_of(tmp.root / "a" / "obj")));
  write(tmp.root / "c" / "obj", "a player's other file");
  ::link((tmp.root / "c" / "obj").c_str(), (tmp.root / "c" / "keep").c_str());
  DirHandle c = folder(tmp.root / "c");
  ASSERT_EQ(store->place(sha1, c, "obj", false).outcome, FileStore::Outcome::done);
  EXPECT_EQ(read(tmp.root / "c" / "keep"), "a player's other file");
  EXPECT_EQ(store->collect(), 0u);
}

TEST_F(SharedStore, FileChangedInPlaceIsNeverHandedOutAgain) {
  fetch_into("a");
  // Written through the folder's link, to the same size, its modification
  // time put back: its change time still moved.
  const struct stat before = stat_of(tmp.root / "a" / "obj");
  write_in_place(tmp.root / "a" / "obj", before);
  EXPECT_FALSE(store->vouches(sha1, stat_of(tmp.root / "a" / "obj")));
  DirHandle b = folder(tmp.root / "b");
  EXPECT_EQ(store->place(sha1, b, "obj", false).outcome, FileStore::Outcome::blocking);
  EXPECT_EQ(store->place(sha1, b, "obj", true).outcome, FileStore::Outcome::none);
  EXPECT_FALSE(stdfs::exists(tmp.root / "b" / "obj"));
  EXPECT_FALSE(stdfs::exists(stored()));
  // A fresh verified copy fetched into "a" is taken in, and served.
  fetch_into("a");
  EXPECT_EQ(store->place(sha1, b, "obj", false).outcome, FileStore::Outcome::done);
  EXPECT_EQ(read(tmp.root / "b" / "obj"), content);
}

TEST_F(SharedStore, LinkMadeElsewhereCostsOneHashNotTheFile) {
  fetch_into("a");
  ASSERT_EQ(::link((tmp.root / "a" / "obj").c_str(), (tmp.root / "a" / "backup").c_str()), 0);
  DirHandle b = folder(tmp.root / "b");
  EXPECT_EQ(store->place(sha1, b, "obj", false).outcome, FileStore::Outcome::blocking);
  EXPECT_EQ(store->place(sha1, b, "obj", true).outcome, FileStore::Outcome::done);
  EXPECT_EQ(stat_of(tmp.root / "b" / "obj").st_ino, stat_of(stored()).st_ino);
}

TEST_F(SharedStore, CollectionRemovesFilesNoFolderLinksTo) {
  fetch_into("a");
  DirHandle b = folder(tmp.root / "b");
  ASSERT_EQ(store->place(sha1, b, "obj", false).outcome, FileStore::Outcome::done);
  stdfs::remove_all(tmp.root / "a");
  EXPECT_EQ(store->collect(), 0u);
  EXPECT_EQ(read(tmp.root / "b" / "obj"), content);
  stdfs::remove_all(tmp.root / "b");
  EXPECT_EQ(store->collect(), 1u);
  EXPECT_FALSE(stdfs::exists(stored()));
  DirHandle c = folder(tmp.root / "c");
  EXPECT_EQ(store->place(sha1, c, "obj", true).outcome, FileStore::Outcome::none);
}

// A folder removed through the store: the file another folder still links
// to stays vouched for (its change time moved with the link gone, nothing
// else), so putting it in place again needs no hash; one changed before the
// removal is not vouched for after it either.
TEST_F(SharedStore, RemovedFolderLeavesTheOthersLinksVouchedFor) {
  fetch_into("a");
  DirHandle b = folder(tmp.root / "b");
  ASSERT_EQ(store->place(sha1, b, "obj", false).outcome, FileStore::Outcome::done);
  const struct stat before = stat_of(tmp.root / "a" / "obj");
  EXPECT_EQ(store->remove_links([&] { stdfs::remove_all(tmp.root / "b"); }), 0u);
  const struct stat after = stat_of(tmp.root / "a" / "obj");
  EXPECT_EQ(after.st_nlink, before.st_nlink - 1);
  EXPECT_TRUE(store->vouches(sha1, after));
  DirHandle c = folder(tmp.root / "c");
  EXPECT_EQ(store->place(sha1, c, "obj", false).outcome, FileStore::Outcome::done);

  // Written in place (same size, modification time put back), then a folder
  // removed: the change is not taken for the removal's.
  write_in_place(tmp.root / "a" / "obj", before);
  EXPECT_EQ(store->remove_links([&] { stdfs::remove_all(tmp.root / "c"); }), 0u);
  EXPECT_FALSE(store->vouches(sha1, stat_of(tmp.root / "a" / "obj")));
  DirHandle d = folder(tmp.root / "d");
  EXPECT_NE(store->place(sha1, d, "obj", false).outcome, FileStore::Outcome::done);
}

// Collection is due when a process first opens a store that was there
// before it; a store made just now holds nothing to collect.
TEST(FileStoreOpening, CollectionIsDueOnlyForAStoreThatWasThere) {
  TempDir tmp;
  bool fresh = true;
  ASSERT_TRUE(FileStore::at(tmp.root / "new", &fresh));
  EXPECT_FALSE(fresh);
  stdfs::create_directories(tmp.root / "old" / "sha1");
  ASSERT_TRUE(FileStore::at(tmp.root / "old", &fresh));
  EXPECT_TRUE(fresh);
  ASSERT_TRUE(FileStore::at(tmp.root / "old", &fresh));
  EXPECT_FALSE(fresh);
}

// A folder on another file system gets a copy, made off the hot path, and
// a file fetched there is taken in as a copy, handed to the next folder and
// kept by the collection though no folder links to it.
TEST_F(SharedStore, FolderOnAnotherFileSystemGetsCopies) {
  struct stat shm {
  }, here{};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(tmp.root.c_str(), &here) != 0 || shm.st_dev == here.st_dev)
    GTEST_SKIP() << "no second file system";
  fetch_into("a");
  std::string templ = "/dev/shm/tarnavel-store.XXXXXX";
  const stdfs::path other = ::mkdtemp(templ.data());
  struct Remove {
    stdfs::path p;
    ~Remove() { stdfs::remove_all(p); }
  } removing{other};
  DirHandle far = folder(other);
  EXPECT_EQ(store->place(sha1, far, "obj", false).outcome, FileStore::Outcome::blocking);
  auto placed = store->place(sha1, far, "obj", true);
  ASSERT_EQ(placed.outcome, FileStore::Outcome::done);
  EXPECT_EQ(read(other / "obj"), content);
  EXPECT_NE(placed.now.st_dev, stat_of(stored()).st_dev);
  write(other / "own", "another verified file");
  ::chmod((other / "own").c_str(), 0644);
  const std::string own = sha1_hex("another verified file");
  auto adopted = store->adopt(own, far, "own", stat_of(other / "own"));
  ASSERT_EQ(adopted.outcome, FileStore::Outcome::done);
  EXPECT_EQ(adopted.now.st_ino, stat_of(other / "own").st_ino);
  const stdfs::path kept = tmp.root / "store" / "sha1" / own.substr(0, 2) / own;
  EXPECT_EQ(read(kept), "another verified file");
  EXPECT_EQ(stat_of(kept).st_nlink, 1u);
  EXPECT_EQ(store->collect(), 0u);
  DirHandle b = folder(tmp.root / "b");
  ASSERT_EQ(store->place(own, b, "own", false).outcome, FileStore::Outcome::done);
  EXPECT_EQ(stat_of(tmp.root / "b" / "own").st_ino, stat_of(kept).st_ino);
}

// A file is shared by its bytes and its mode: the executable twin of a
// plain file is a file of its own, each handed out in its canonical bits,
// and a change of bits or owner through any name is never handed on: not
// to a new folder, and no folder's file in other bits is taken in.
TEST_F(SharedStore, BitsAreTheFilesOwnAndNeverHandedOn) {
  fetch_into("a");
  write(tmp.root / "x" / "java", content);
  ::chmod((tmp.root / "x" / "java").c_str(), 0755);
  DirHandle x = folder(tmp.root / "x");
  DirHandle b = folder(tmp.root / "b");
  EXPECT_EQ(store->place(sha1, b, "java", true, true).outcome, FileStore::Outcome::none);
  ASSERT_EQ(store->adopt(sha1, x, "java", stat_of(tmp.root / "x" / "java"), true).outcome, FileStore::Outcome::done);
  ASSERT_EQ(store->place(sha1, b, "java", false, true).outcome, FileStore::Outcome::done);
  ASSERT_EQ(store->place(sha1, b, "obj", false).outcome, FileStore::Outcome::done);
  EXPECT_EQ(stat_of(tmp.root / "b" / "java").st_mode & 07777, 0755u);
  EXPECT_EQ(stat_of(tmp.root / "b" / "obj").st_mode & 07777, 0644u);
  EXPECT_NE(stat_of(tmp.root / "b" / "java").st_ino, stat_of(tmp.root / "b" / "obj").st_ino);
  EXPECT_FALSE(store->vouches(sha1, stat_of(tmp.root / "b" / "obj"), true));

  // Not taken in: a file in other bits than its kind's.
  write(tmp.root / "y" / "obj", content);
  ::chmod((tmp.root / "y" / "obj").c_str(), 0600);
  DirHandle y = folder(tmp.root / "y");
  EXPECT_EQ(store->adopt(sha1_hex(content), y, "obj", stat_of(tmp.root / "y" / "obj"), false).outcome,
            FileStore::Outcome::none);

  // One folder's change of mode, made through its link, in any of these
  // ways: never handed on as it is. The store reads the file (off the hot
  // path) and puts its canonical bits back, which mends every folder's name
  // of it at once, and a new folder gets it in those bits.
  for (const unsigned mode : {0000u, 0200u, 0755u, 0444u, 0600u}) {
    SCOPED_TRACE(mode);
    const ino_t shared = stat_of(stored()).st_ino;
    ASSERT_EQ(stat_of(tmp.root / "a" / "obj").st_ino, shared);
    ASSERT_EQ(::chmod((tmp.root / "a" / "obj").c_str(), mode), 0);
    EXPECT_FALSE(store->vouches(sha1, stat_of(tmp.root / "a" / "obj")));
    DirHandle c = folder(tmp.root / "c");
    EXPECT_EQ(store->place(sha1, c, "obj", false).outcome, FileStore::Outcome::blocking);
    ASSERT_EQ(store->place(sha1, c, "obj", true).outcome, FileStore::Outcome::done);
    for (const char* game : {"a", "c"}) {
      EXPECT_EQ(stat_of(tmp.root / game / "obj").st_mode & 07777, 0644u) << game;
      EXPECT_EQ(stat_of(tmp.root / game / "obj").st_ino, shared) << game;
    }
    EXPECT_EQ(read(tmp.root / "c" / "obj"), content);
    stdfs::remove(tmp.root / "c" / "obj");
  }
  EXPECT_EQ(read(tmp.root / "b" / "java"), content);

  // Bits changed and content too: dropped, and never handed out again.
  ASSERT_EQ(::chmod((tmp.root / "a" / "obj").c_str(), 0600), 0);
  write_in_place(tmp.root / "a" / "obj", stat_of(tmp.root / "a" / "obj"));
  DirHandle c = folder(tmp.root / "c");
  EXPECT_EQ(store->place(sha1, c, "obj", true).outcome, FileStore::Outcome::none);
  EXPECT_FALSE(stdfs::exists(tmp.root / "c" / "obj"));
  EXPECT_FALSE(stdfs::exists(stored()));
  EXPECT_EQ(stat_of(tmp.root / "a" / "obj").st_mode & 07777, 0600u);
}

// A stored file that is not this user's cannot be given its bits back: it
// is dropped, whatever its bits, and the folder that asked gets nothing.
TEST_F(SharedStore, AnotherUsersFileIsDroppedNotMended) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  fetch_into("a");
  ASSERT_EQ(::chown(stored().c_str(), 65534, 65534), 0);
  DirHandle c = folder(tmp.root / "c");
  EXPECT_EQ(store->place(sha1, c, "obj", true).outcome, FileStore::Outcome::none);
  EXPECT_FALSE(stdfs::exists(stored()));
  EXPECT_FALSE(stdfs::exists(tmp.root / "c" / "obj"));
}

// As a user who is not root (whom no mode stops), a shared file its owner
// may no longer read (chmod 000 or 200 through one folder) is read, mended
// and handed out in its canonical bits, to every folder that links to it.
TEST(FileStoreUnprivileged, UnreadableSharedFileIsMendedForEveryFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing to another user needs root";
  TempDir tmp;
  ::chmod(tmp.root.c_str(), 0755);
  const stdfs::path base = tmp.root / "player";
  stdfs::create_directories(base);
  ASSERT_EQ(::chown(base.c_str(), 65534, 65534), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    auto store = FileStore::at(base / "store");
    int step = 0;
    for (const unsigned mode : {0000u, 0200u}) {
      const std::string content = "library bytes " + std::to_string(mode);
      const std::string sha1 = sha1_hex(content);
      const stdfs::path a = base / ("a" + std::to_string(mode));
      const stdfs::path b = base / ("b" + std::to_string(mode));
      write(a / "lib.jar", content);
      ::chmod((a / "lib.jar").c_str(), 0644);
      DirHandle ah = folder(a), bh = folder(b);
      struct stat st {};
      ::lstat((a / "lib.jar").c_str(), &st);
      if (store->adopt(sha1, ah, "lib.jar", st).outcome != FileStore::Outcome::done) ::_exit(1 + step);
      if (store->place(sha1, bh, "lib.jar", true).outcome != FileStore::Outcome::done) ::_exit(2 + step);
      if (::chmod((a / "lib.jar").c_str(), mode) != 0) ::_exit(3 + step);
      // The other folder's name is the same file: its bits went too.
      ::lstat((b / "lib.jar").c_str(), &st);
      if ((st.st_mode & 07777) != mode) ::_exit(4 + step);
      if (store->place(sha1, bh, "lib.jar", true).outcome != FileStore::Outcome::done) ::_exit(5 + step);
      for (const stdfs::path& game : {a, b}) {
        ::lstat((game / "lib.jar").c_str(), &st);
        if ((st.st_mode & 07777) != 0644 || read(game / "lib.jar") != content) ::_exit(6 + step);
      }
      step += 10;
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The record is read back by a new process (the store opened afresh): a
// plain file and its executable twin are both vouched for, and a record of
// the first form (plain files only) is read as well.
TEST(FileStoreRecord, ReadBackWithTwinsAndFromTheFirstForm) {
  TempDir tmp;
  const std::string text = "runtime file";
  const std::string sha1 = sha1_hex(text);
  auto store = FileStore::at(tmp.root / "one" / "store");
  ASSERT_TRUE(store);
  write(tmp.root / "one" / "g" / "plain", text);
  write(tmp.root / "one" / "g" / "exe", text);
  ::chmod((tmp.root / "one" / "g" / "plain").c_str(), 0644);
  ::chmod((tmp.root / "one" / "g" / "exe").c_str(), 0755);
  DirHandle g = folder(tmp.root / "one" / "g");
  ASSERT_EQ(store->adopt(sha1, g, "plain", stat_of(tmp.root / "one" / "g" / "plain")).outcome,
            FileStore::Outcome::done);
  ASSERT_EQ(store->adopt(sha1, g, "exe", stat_of(tmp.root / "one" / "g" / "exe"), true).outcome,
            FileStore::Outcome::done);
  store->save();
  // The same folder under another path: a store object of its own, which
  // reads the record.
  stdfs::create_directory_symlink(tmp.root / "one", tmp.root / "again");
  auto reread = FileStore::at(tmp.root / "again" / "store");
  ASSERT_TRUE(reread);
  EXPECT_TRUE(reread->vouches(sha1, stat_of(tmp.root / "one" / "g" / "plain")));
  EXPECT_TRUE(reread->vouches(sha1, stat_of(tmp.root / "one" / "g" / "exe"), true));
  EXPECT_FALSE(reread->vouches(sha1, stat_of(tmp.root / "one" / "g" / "exe")));

  // The first form: the same plain line with seven numbers.
  const struct stat st = stat_of(tmp.root / "one" / "g" / "plain");
  std::ostringstream old;
  old << "tarnavel file store 1\n"
      << sha1 << ' ' << st.st_dev << ' ' << st.st_ino << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec << ' '
      << st.st_mtim.tv_nsec << ' ' << st.st_ctim.tv_sec << ' ' << st.st_ctim.tv_nsec << '\n';
  { std::ofstream(tmp.root / "one" / "store" / "record", std::ios::binary | std::ios::trunc) << old.str(); }
  stdfs::create_directory_symlink(tmp.root / "one", tmp.root / "old");
  auto first = FileStore::at(tmp.root / "old" / "store");
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->vouches(sha1, st));
  EXPECT_FALSE(first->knows(sha1, true));
}

TEST(FileStoreNames, OnlyLowerCaseSha1Names) {
  EXPECT_TRUE(is_sha1_name(std::string(40, 'a')));
  EXPECT_FALSE(is_sha1_name(std::string(40, 'A')));
  EXPECT_FALSE(is_sha1_name(std::string(39, 'a')));
  EXPECT_FALSE(is_sha1_name("../" + std::string(37, 'a')));
}

}  // namespace
}  // namespace platform::store
