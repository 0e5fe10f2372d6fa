#include "platform/fs/temp_name.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/fs/dir_handle.hpp"
#include "platform/fs/temp_folder.hpp"
#include "temp_dir.hpp"

namespace platform::fs {
namespace {

namespace stdfs = std::filesystem;

// A name of the scheme that this process never made, as another copy of
// the program (in another pid namespace, say) would have made it.
std::string foreign_temp(const std::string& name, char digit) {
  return name + ".tarnavel-" + std::string(16, digit) + ".tmp";
}

// Holds the lock on an entry as its writer does, through an open file
// description of its own.
struct Holder {
  int fd = -1;
  explicit Holder(const stdfs::path& p) {
    fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::flock(fd, LOCK_EX);
  }
  ~Holder() {
    if (fd >= 0) ::close(fd);
  }
};

// The sweep removes only entries of the scheme whose lock it can take:
// player's files of any other name stay (the old "<name>.<digits>-<digits>
// .tmp" form and folders of it among them), held ones stay whoever holds
// them, and leftover folders go with everything in them without anything
// a link inside them leads to.
TEST(TempName, TheSweepTakesOnlyUnheldTemporariesOfTheScheme) {
  testing::TempDir t;
  const std::vector<std::string> players = {
      "notes.2024-05.tmp", "world-backup.32775-1.tmp",        "servers.20241216-2.tmp", "a.jar.tmp",
      "x.tarnavel-zz.tmp", "x.tarnavel-0123456789ABCDEF.tmp", "mods.2147483646-0.tmp",  "keep.jar"};
  for (const std::string& name : players) std::ofstream(t.root / name) << "player";
  stdfs::create_directories(t.root / "Survival.20240101-1.tmp" / "region");
  std::ofstream(t.root / "Survival.20240101-1.tmp" / "level.dat") << "world";
  std::ofstream(t.root / "outside.txt") << "outside";

  const std::string left_file = foreign_temp("big.jar", '1');
  const std::string left_folder = foreign_temp(".jre.partial", '2');
  const std::string held_file = foreign_temp("live.jar", '3');
  const std::string held_folder = foreign_temp(".jdk.partial", '4');
  std::ofstream(t.root / left_file) << "half";
  stdfs::create_directories(t.root / left_folder / "bin" / "deep");
  std::ofstream(t.root / left_folder / "bin" / "java") << "half";
  stdfs::create_symlink(t.root, t.root / left_folder / "bin" / "up");
  stdfs::create_symlink(t.root / "outside.txt", t.root / left_folder / "link.txt");
  std::ofstream(t.root / held_file) << "filling";
  stdfs::create_directories(t.root / held_folder / "lib");
  TempName ours = TempName::next("own.jar");
  std::ofstream(t.root / ours.str()) << "ours";
  Holder file_holder(t.root / held_file);
  Holder folder_holder(t.root / held_folder);

  auto folder = DirHandle::open(t.root);
  ASSERT_TRUE(folder);
  EXPECT_FALSE(temporary_in_use(*folder, left_file));
  EXPECT_TRUE(temporary_in_use(*folder, held_file));
  EXPECT_TRUE(temporary_in_use(*folder, ours.str()));
  EXPECT_FALSE(temporary_in_use(*folder, "world-backup.32775-1.tmp"));
  remove_stale_temporaries(t.root);

  std::vector<std::string> kept = players;
  for (const std::string& name :
       {std::string("Survival.20240101-1.tmp"), std::string("outside.txt"), held_file, held_folder, ours.str()})
    kept.push_back(name);
  std::ranges::sort(kept);
  EXPECT_EQ(testing::names_in(t.root), kept);
  EXPECT_TRUE(stdfs::exists(t.root / "Survival.20240101-1.tmp" / "level.dat"));
  EXPECT_TRUE(stdfs::exists(t.root / held_folder / "lib"));
  std::ifstream outside(t.root / "outside.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(outside), {}), "outside");

  // Let go of, the same entries are leftovers; also below other folders.
  ::close(std::exchange(file_holder.fd, -1));
  stdfs::create_directories(t.root / "config" / "sub");
  std::ofstream(t.root / "config" / "sub" / foreign_temp("a.toml", '5')) << "half";
  std::ofstream(t.root / "config" / "sub" / "b.2147483646-3.tmp") << "player";
  remove_stale_temporaries_below(t.root);
  EXPECT_FALSE(stdfs::exists(t.root / held_file));
  EXPECT_TRUE(stdfs::exists(t.root / held_folder));
  EXPECT_EQ(testing::names_in(t.root / "config" / "sub"), std::vector<std::string>{"b.2147483646-3.tmp"});
}

// A writer that makes an entry a sweep took in the same moment learns so
// and moves on to another name.
TEST(TempName, AWriterLearnsOfAnEntryTakenBeforeItsLock) {
  testing::TempDir t;
  const std::string name = foreign_temp("a.jar", '6');
  const int dir = ::open(t.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int fd = ::open((t.root / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  {
    Holder sweeper(t.root / name);
    EXPECT_FALSE(hold_temporary(dir, name, fd));
  }
  ::unlink((t.root / name).c_str());
  EXPECT_FALSE(hold_temporary(dir, name, fd));
  ::close(fd);
  const int fresh = ::open((t.root / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  EXPECT_TRUE(hold_temporary(dir, name, fresh));
  auto folder = DirHandle::open(t.root);
  EXPECT_TRUE(temporary_in_use(*folder, name));
  ::close(fresh);
  ::close(dir);
}

// A new file stays locked from its creation through close() until its
// rename, and keeps the permission bits of the file it replaces.
TEST(TempName, ANewFileIsHeldUntilItsRenameAndKeepsTheReplacedMode) {
  testing::TempDir t;
  const mode_t old_mask = ::umask(022);
  auto folder = DirHandle::open(t.root);
  ASSERT_TRUE(folder);
  struct Case {
    std::string name;
    std::optional<mode_t> before;
    mode_t after;
  };
  for (const Case& c : {Case{"run.sh", 0755, 0755}, Case{"secret.cfg", 0600, 0600}, Case{"ro.cfg", 0444, 0444},
                        Case{"new.cfg", std::nullopt, 0644}}) {
    SCOPED_TRACE(c.name);
    if (c.before) {
      std::ofstream(t.root / c.name) << "old";
      ::chmod((t.root / c.name).c_str(), *c.before);
    }
    auto file = folder->replace_file(c.name);
    ASSERT_TRUE(file) << error_string(file.error());
    ASSERT_TRUE(file->write("new"));
    ASSERT_TRUE(file->close());
    const std::string temp = file->temp_path().filename().string();
    EXPECT_TRUE(is_temporary_name(temp)) << temp;
    {
      const int probe = ::open(file->temp_path().c_str(), O_RDONLY | O_CLOEXEC);
      EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
      ::close(probe);
    }
    remove_stale_temporaries(*folder);
    ASSERT_TRUE(file->commit());
    struct stat st {};
    ASSERT_EQ(::stat((t.root / c.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after);
  }
  ::umask(old_mask);
}

// A temporary folder is held while filled, replaces what had its name on
// commit, and leaves nothing when dropped.
TEST(TempName, ATemporaryFolderIsHeldAndPutInPlaceByOneRename) {
  testing::TempDir t;
  stdfs::create_directories(t.root / "jre" / "old");
  {
    auto made = TempFolder::make(t.root, ".jre.partial");
    ASSERT_TRUE(made) << error_string(made.error());
    std::ofstream(made->path() / "java") << "new";
    EXPECT_TRUE(is_temporary_name(made->path().filename().string()));
  }
  EXPECT_EQ(testing::names_in(t.root), std::vector<std::string>{"jre"});
  auto made = TempFolder::make(t.root, ".jre.partial");
  ASSERT_TRUE(made);
  std::ofstream(made->path() / "java") << "new";
  {
    const int probe = ::open(made->path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
    ::close(probe);
  }
  ASSERT_TRUE(made->commit("jre"));
  EXPECT_EQ(testing::names_in(t.root / "jre"), std::vector<std::string>{"java"});
  EXPECT_EQ(testing::names_in(t.root), std::vector<std::string>{"jre"});
}

// Long names are cut so the whole stays within the limit, never inside a
// UTF-8 sequence, and still read as temporaries of the scheme.
TEST(TempName, LongNamesStayWithinTheLimit) {
  std::string cjk;
  for (int i = 0; i < 83; ++i) cjk += "\xe8\xb5\x84";  // 249 bytes
  for (const std::string& name : {cjk + ".zip", std::string(255, 'a'), std::string("short.jar")}) {
    TempName t = TempName::next(name);
    EXPECT_LE(t.str().size(), kNameMax) << t.str();
    EXPECT_TRUE(is_temporary_name(t.str())) << t.str();
    const std::string stem = t.str().substr(0, t.str().size() - kTempTagSize);
    EXPECT_TRUE(name.starts_with(stem)) << t.str();
    EXPECT_NE(static_cast<unsigned char>(t.str()[stem.size() - 1]) & 0xC0, 0xC0u) << t.str();
  }
  EXPECT_LE(TempName::next(std::string(60, 'x'), 40).str().size(), 40u);
  EXPECT_NE(TempName::next("a").str(), TempName::next("a").str());
}

}  // namespace
}  // namespace platform::fs
