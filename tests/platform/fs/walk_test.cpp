#include "platform/fs/walk.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs/dir_handle.hpp"
#include "platform/fs/folder_lock.hpp"
#include "platform/fs/temp_name.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/fs/own_mounts.hpp"
#include "temp_dir.hpp"

namespace platform::fs {
namespace {

namespace stdfs = std::filesystem;

std::string leftover(const std::string& name) { return name + ".tarnavel-" + std::string(16, '7') + ".tmp"; }

void put(const stdfs::path& p, const std::string& text = "x") { std::ofstream(p) << text; }

// Every path the walk meets below `root`, as "folder/name".
std::vector<std::string> walked(const DirHandle& root) {
  std::vector<std::string> seen;
  WalkSteps steps;
  steps.entry = [&](const DirHandle&, const stdfs::path& rel, const DirEntry& e) {
    seen.push_back((rel / e.name).generic_string());
    return true;
  };
  EXPECT_TRUE(walk_tree(root, steps));
  return seen;
}

// A deep tree is walked and swept whole through one folder at a time: a
// leftover 2,000 folders down goes, a player's file beside it stays.
TEST(Walk, ADeepTreeIsWalkedAndSweptWhole) {
  testing::TempDir t;
  auto top = DirHandle::open(t.root);
  ASSERT_TRUE(top);
  {
    DirHandle at = std::move(*top->make_folder("deep"));
    for (int i = 0; i < 2000; ++i) at = std::move(*at.make_folder("d"));
    ASSERT_EQ(::close(::openat(at.fd(), leftover("x.jar").c_str(), O_CREAT | O_WRONLY, 0644)), 0);
    ASSERT_EQ(::close(::openat(at.fd(), "keep.jar", O_CREAT | O_WRONLY, 0644)), 0);
  }
  remove_stale_temporaries_below(t.root);
  std::vector<std::string> files;
  WalkSteps steps;
  steps.entry = [&](const DirHandle&, const stdfs::path&, const DirEntry& e) {
    if (e.kind != EntryKind::folder) files.push_back(e.name);
    return true;
  };
  ASSERT_TRUE(walk_tree(*top, steps));
  EXPECT_EQ(files, std::vector<std::string>{"keep.jar"});
  EXPECT_TRUE(top->remove_tree("deep"));
}

// A removal tells each entry before it removes it, folders once emptied,
// the removed entry itself last.
TEST(Walk, ARemovalTellsEachEntryItRemoves) {
  testing::TempDir t;
  stdfs::create_directories(t.root / "x" / "d");
  put(t.root / "x" / "a");
  put(t.root / "x" / "d" / "b");
  auto top = DirHandle::open(t.root);
  ASSERT_TRUE(top);
  std::vector<std::string> told;
  TreeRemoval removed = remove_tree_keeping_mounts(*top, "x",
                                                   [&](const stdfs::path& place) { told.push_back(place.string()); });
  ASSERT_TRUE(removed.outcome);
  EXPECT_FALSE(stdfs::exists(t.root / "x"));
  ASSERT_EQ(told.size(), 4u);
  EXPECT_EQ(told.back(), (t.root / "x").string());
  const auto at = [&](const std::string& place) { return std::ranges::find(told, place) - told.begin(); };
  EXPECT_LT(at((t.root / "x" / "d" / "b").string()), at((t.root / "x" / "d").string()));
  EXPECT_LT(at((t.root / "x" / "a").string()), 3);
}

// A bind-mounted folder and a network mount that never answers are judged
// as joined places: never entered by a walk or a sweep, never opened as a
// folder to write into, and named as a mount point.
TEST(Walk, MountPointsAreJoinedPlacesNeverEntered) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounts need root";
  testing::TempDir t;
  const stdfs::path game = t.root / "game", shared = t.root / "shared";
  stdfs::create_directories(game / "mods");
  stdfs::create_directories(game / "saves" / "nas");
  stdfs::create_directories(shared);
  put(shared / "player.jar");
  put(shared / leftover("player.jar"));
  put(game / "saves" / leftover("level.dat"));
  const std::string said = testing::in_own_mounts([&]() -> std::string {
    if (::mount(shared.c_str(), (game / "mods").c_str(), nullptr, MS_BIND, nullptr) != 0) return "no bind mount";
    // A FUSE file system whose server never reads a request.
    const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse >= 0) {
      const std::string options = "fd=" + std::to_string(fuse) + ",rootmode=40000,user_id=0,group_id=0";
      if (::mount("tarnavel-test", (game / "saves" / "nas").c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) !=
          0)
        return "no FUSE mount";
    }
    // The mount table names them (a space in a name too) without asking
    // either file system anything.
    stdfs::create_directories(game / "saves" / "my world");
    if (::mount(shared.c_str(), (game / "saves" / "my world").c_str(), nullptr, MS_BIND, nullptr) != 0)
      return "no bind mount with a space";
    std::vector<stdfs::path> expected{lock_key(game / "mods")};
    if (fuse >= 0) expected.push_back(lock_key(game / "saves") / "nas");
    expected.push_back(lock_key(game / "saves" / "my world"));
    std::vector<stdfs::path> points = mount_points_at_or_below(game);
    std::ranges::sort(points);
    std::ranges::sort(expected);
    if (points != expected) return "the mount table's places: " + std::to_string(points.size());
    if (!mount_points_at_or_below(game / "saves" / "my").empty()) return "a name's prefix counted as a folder";
    if (::umount2((game / "saves" / "my world").c_str(), MNT_DETACH) != 0) return "cannot unmount";
    auto root = DirHandle::open(game);
    if (!root) return "cannot open the game folder";
    if (root->kind_of("mods").value_or(EntryKind::other) != EntryKind::mount) return "mods is not a mount";
    auto opened = root->open_below("mods/sub", true);
    const NotAFolder* d = opened ? nullptr : opened.error().detail<NotAFolder>();
    if (!d || !d->link || !d->mount || d->where != "mods") return "mods was opened to write into";
    if (describe_joined(*root, "mods") != "mods is a mount point") return describe_joined(*root, "mods");
    remove_stale_temporaries_below(game);
    if (stdfs::exists(game / "saves" / leftover("level.dat"))) return "the leftover beside the mounts stayed";
    if (!stdfs::exists(game / "mods" / leftover("player.jar"))) return "the sweep went into the bind mount";
    for (const std::string& seen : walked(*root))
      if (seen.starts_with("mods/") || seen.starts_with("saves/nas/")) return "the walk entered " + seen;
    if (fuse >= 0) {
      auto saves = root->open_folder("saves");
      if (!saves || saves->kind_of("nas").value_or(EntryKind::other) != EntryKind::mount) return "nas is no mount";
    }
    return "";
  });
  EXPECT_EQ(said, "");
  EXPECT_TRUE(stdfs::exists(shared / "player.jar"));
}

// A killed writer's temporary of a file kept at mode 0000 is swept by a
// player who is not root: it stays readable and writable by its owner
// until the kept bits come, just before the rename.
TEST(Walk, AZeroModeLeftoverIsSweptByItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing to another user needs root";
  testing::TempDir t;
  const stdfs::path dir = t.root / "mods";
  stdfs::create_directories(dir);
  put(dir / "locked.cfg", "old");
  ::chmod((dir / "locked.cfg").c_str(), 0);
  ::chown(t.root.c_str(), 65534, 65534);
  ::chown(dir.c_str(), 65534, 65534);
  ::chown((dir / "locked.cfg").c_str(), 65534, 65534);
  auto as_player = [](const std::function<void()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
      body();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // Killed part way: nothing runs after the write.
  ASSERT_EQ(as_player([&] {
              auto file = NewFile::replace(dir / "locked.cfg");
              if (!file || !file->write("half")) ::_exit(2);
              ::_exit(0);
            }),
            0);
  ASSERT_EQ(testing::names_in(dir).size(), 2u);
  ASSERT_EQ(as_player([&] { remove_stale_temporaries(dir); }), 0);
  EXPECT_EQ(testing::names_in(dir), std::vector<std::string>{"locked.cfg"});
  // A finished replacement still keeps the bits.
  ASSERT_EQ(as_player([&] {
              auto file = NewFile::replace(dir / "locked.cfg");
              if (!file || !file->write("new") || !file->commit()) ::_exit(2);
            }),
            0);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "locked.cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0u);
}

// These also run where an exclusive lock on a descriptor open for reading
// is refused (the preloaded stand-in): leftovers still go, a held
// temporary stays, and a folder's lock still keeps two processes apart.
TEST(LockRefusal, LeftoversAreSweptAndHeldTemporariesStay) {
  testing::TempDir t;
  put(t.root / leftover("gone.jar"));
  auto held = NewFile::replace(t.root / "live.jar");
  ASSERT_TRUE(held);
  remove_stale_temporaries(t.root);
  EXPECT_EQ(testing::names_in(t.root), std::vector<std::string>{held->temp_path().filename().string()});
  ASSERT_TRUE(held->write("live"));
  ASSERT_TRUE(held->commit());
  EXPECT_EQ(testing::names_in(t.root), std::vector<std::string>{"live.jar"});
}

// The other process of the case below: holds the folder's lock, says so on
// the descriptor it was given, and keeps it until its input closes.
TEST(LockRefusal, HelperHoldsAFolder) {
  const char* folder = std::getenv("TARNAVEL_TEST_HOLD");
  const char* said = std::getenv("TARNAVEL_TEST_HELD_FD");
  if (!folder || !said) GTEST_SKIP() << "run by the case below";
  runtime::block_on([](stdfs::path f, int fd) -> runtime::Task<void> {
    auto locking = lock_folder(f);
    FolderLock lock = co_await std::move(locking);
    (void)!::write(fd, "x", 1);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    // Said while the lock is still held.
    (void)!::write(fd, "r", 1);
  }(folder, std::atoi(said)));
}

TEST(LockRefusal, AFolderLockHoldsBetweenProcesses) {
  testing::TempDir t;
  const stdfs::path game = t.root / "game";
  stdfs::create_directories(game);
  int held[2], input[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(input), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(input[0], 0);
    ::close(input[1]);
    ::close(held[0]);
    ::setenv("TARNAVEL_TEST_HOLD", game.c_str(), 1);
    ::setenv("TARNAVEL_TEST_HELD_FD", std::to_string(held[1]).c_str(), 1);
    ::execl("/proc/self/exe", "helper", "--gtest_filter=LockRefusal.HelperHoldsAFolder", nullptr);
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(held[1]);
  char c = 0;
  ASSERT_EQ(::read(held[0], &c, 1), 1);
  // The helper lets go once its input closes, and says so while it still
  // holds the lock: the lock comes here only after that word.
  const int release = input[1], word = held[0];
  const bool waited = runtime::block_on([](stdfs::path f, int release_fd, int word_fd) -> runtime::Task<bool> {
    auto locking = lock_folder(f);
    ::close(release_fd);
    FolderLock lock = co_await std::move(locking);
    ::fcntl(word_fd, F_SETFL, O_NONBLOCK);
    char r = 0;
    co_return ::read(word_fd, &r, 1) == 1 && r == 'r';
  }(game, release, word));
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(waited);
  ::close(held[0]);
}

}  // namespace
}  // namespace platform::fs
