/*
 * Checks that a folder lock admits one holder at a time, within this process and between
 * processes. The first tests cover plain path handling: different spellings of a folder give one
 * key, and empty or relative folders are refused with a message. The queue test runs coroutines on
 * a shared strand, which report through channels and append to a shared log, so the log's order is
 * the order in which locks were granted. The last test forks a child that holds the folder with
 * flock and checks that the parent gets the lock only after the child has ended.
 */
#include "platform/fs/folder_lock.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "platform/runtime/channel.hpp"

namespace platform::fs {
namespace {

namespace stdfs = std::filesystem;
using runtime::Task;

TEST(FolderLock, OneFolderIsOneKeyWhateverItsSpelling) {
  std::string templ = (stdfs::temp_directory_path() / "tarnavel-lock.XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs a mutable buffer.
  const stdfs::path root = ::mkdtemp(templ.data());
  stdfs::create_directories(root / "real");
  stdfs::create_directory_symlink(root / "real", root / "alias");
  const stdfs::path key = lock_key(root / "real" / "game");
  EXPECT_EQ(lock_key(root / "alias" / "game"), key);
  // The folder "x" does not exist, so the ".." after it must be resolved without it; the trailing
  // slash must not count either.
  EXPECT_EQ(lock_key(root / "real" / "." / "x" / ".." / "game" / ""), key);
  EXPECT_NE(lock_key(root / "real" / "other"), key);
  stdfs::remove_all(root);
}

TEST(FolderLock, AbsoluteFoldersOnly) {
  EXPECT_EQ(require_absolute_folder("", "game folder").error().message(), "no game folder given");
  EXPECT_EQ(require_absolute_folder("a/b", "game folder").error().message(),
            "game folder \"a/b\" is not an absolute path");
  EXPECT_TRUE(require_absolute_folder("/a/b", "game folder"));
}

using Log = std::shared_ptr<std::pair<std::mutex, std::vector<int>>>;
using Done = runtime::Channel<int>;

// Takes the folder's lock, notes its number while holding it, and says so.
Task<void> writer(stdfs::path folder, int number, Log log, Done::Sender started, Done::Sender done) {
  // Sent before asking for the lock: a queued writer could not report after it, and the loop
  // waiting on this channel would hang while the first lock is held.
  started.try_send(number);
  auto locking = lock_folder(folder);
  FolderLock held = co_await std::move(locking);
  {
    std::lock_guard hold(log->first);
    log->second.push_back(number);
  }
  done.try_send(number);
}

Task<std::vector<int>> queue_behind_a_holder() {
  Log log = std::make_shared<std::pair<std::mutex, std::vector<int>>>();
  Done started(8), done(8);
  auto first = lock_folder("/tmp/tarnavel-lock-test/game");
  FolderLock held = co_await std::move(first);
  // The writers share this task's strand: each has joined the queue by the
  // time this task runs again, so they ask one after the other. A writer of
  // another folder goes straight in.
  auto strand_of = runtime::current_strand();
  auto strand = co_await std::move(strand_of);
  for (int n : {1, 2, 3}) {
    // Spelled differently from the held folder, so these writers queue only if both spellings lead
    // to one lock.
    boost::asio::co_spawn(strand, writer("/tmp/tarnavel-lock-test/./game/", n, log, started.sender(), done.sender()),
                          boost::asio::detached);
    auto asked = started.receive();
    co_await std::move(asked);
  }
  boost::asio::co_spawn(strand, writer("/tmp/tarnavel-lock-test/other", 9, log, started.sender(), done.sender()),
                        boost::asio::detached);
  auto other = done.receive();
  auto first_done = co_await std::move(other);
  EXPECT_EQ(first_done, 9);
  // Assigning an empty lock drops the held one and lets the queue move; without it the receives
  // below would never finish.
  held = FolderLock();
  for (int i = 0; i < 3; ++i) {
    auto next = done.receive();
    co_await std::move(next);
  }
  std::lock_guard hold(log->first);
  co_return log->second;
}

TEST(FolderLock, WritersOfOneFolderGoInTheOrderTheyAsked) {
  auto order = runtime::block_on(queue_behind_a_holder());
  EXPECT_EQ(order, (std::vector<int>{9, 1, 2, 3}));
}

}  // namespace
}  // namespace platform::fs

namespace platform::fs {
namespace {

Task<bool> lock_and_see_child_gone(stdfs::path folder, pid_t child) {
  auto locking = lock_folder(folder);
  FolderLock held = co_await std::move(locking);
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs and its pid once it has ended, so
  // true means the lock came after the child's exit. This call also reaps the child.
  co_return ::waitpid(child, &status, WNOHANG) == child;
}

// Another process holding the folder keeps this one out until it lets go;
// a folder the lock had to make is gone again once the lock is released.
TEST(FolderLock, AnotherProcessHoldingTheFolderIsWaitedFor) {
  std::string templ = (stdfs::temp_directory_path() / "tarnavel-lock.XXXXXX").string();
  const stdfs::path root = ::mkdtemp(templ.data());
  const stdfs::path game = root / "game";
  stdfs::create_directories(game);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(game.c_str(), O_RDONLY | O_DIRECTORY);
    ::flock(fd, LOCK_EX);
    (void)!::write(ready[1], "x", 1);
    ::usleep(400 * 1000);
    ::_exit(0);
  }
  char c = 0;
  // Blocks until the child writes its byte, which follows its flock call, so the parent cannot ask
  // first.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_TRUE(runtime::block_on(lock_and_see_child_gone(game, child)));
  ::close(ready[0]);
  ::close(ready[1]);

  const stdfs::path fresh = root / "fresh";
  runtime::block_on([](stdfs::path f) -> Task<void> {
    auto locking = lock_folder(f);
    FolderLock held = co_await std::move(locking);
    EXPECT_TRUE(stdfs::is_directory(f));
  }(fresh));
  // The lock ended with the coroutine, so the folder it made must be gone by now.
  EXPECT_FALSE(stdfs::exists(fresh));
  stdfs::remove_all(root);
}

}  // namespace
}  // namespace platform::fs
