// Semaphore, AsyncMutex, Notify and OnceCell on the real multi-threaded runtime.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/async_mutex.hpp"
#include "platform/runtime/notify.hpp"
#include "platform/runtime/once_cell.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/semaphore.hpp"
#include "platform/runtime/task_set.hpp"
#include "platform/runtime/timer.hpp"
#include "eventually.hpp"

namespace rt = platform::runtime;
using namespace std::chrono_literals;

namespace {

using rt::testing::eventually;

// Collects ids in the order in which tasks reach add(). The mutex is needed because tasks run on
// several worker threads while the test thread polls get().
struct Log {
  std::mutex mu;
  std::vector<int> order;
  void add(int v) {
    std::lock_guard lk(mu);
    order.push_back(v);
  }
  // Answers a copy made under the lock, so the caller can compare it while tasks go on adding.
  std::vector<int> get() {
    std::lock_guard lk(mu);
    return order;
  }
};

// The permit lives in the coroutine's frame and goes back when the body ends, after the id is
// logged. With a single permit the next waiter can log only after this one has, so the log shows
// the order of service. The copies of sem share one state: the test watches these waiters through
// its own handle.
rt::Task<void> take_permit(rt::Semaphore sem, std::shared_ptr<Log> log, int id) {
  auto permit = co_await sem.acquire();
  log->add(id);
}

TEST(Semaphore, ServesWaitersInArrivalOrder) {
  rt::Semaphore sem(1);
  auto log = std::make_shared<Log>();
  // Taking the only permit first forces every task spawned below into the queue.
  auto held = sem.try_acquire();
  ASSERT_TRUE(held);
  const int n = 8;
  for (int i = 0; i < n; ++i) {
    rt::spawn_detached(take_permit(sem, log, i));
    // Each task must be queued before the next is spawned; on several threads they could otherwise
    // reach acquire() in any order and the expected sequence would mean nothing.
    ASSERT_TRUE(eventually([&] { return sem.waiting() == std::size_t(i + 1); }));
  }
  // A newcomer may not jump the queue while others wait.
  EXPECT_FALSE(sem.try_acquire());
  held->release();
  ASSERT_TRUE(eventually([&] { return log->get().size() == n; }));
  EXPECT_EQ(log->get(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  // The last task logs before its permit is destroyed, so the count can still be 0 when the log is
  // full; hence the polling.
  EXPECT_TRUE(eventually([&] { return sem.available() == 1; }));
}

rt::Task<int> bounded_worker(rt::Semaphore sem, std::shared_ptr<std::atomic<int>> inside,
                             std::shared_ptr<std::atomic<int>> peak) {
  auto permit = co_await sem.acquire();
  int now = ++*inside;
  int seen = peak->load();
  // A failed exchange loads the current peak into seen, so the loop ends once now is stored or
  // another task has recorded at least as much. With now 3 and seen 1, if another task stores 2
  // first, the exchange fails, seen becomes 2 and the next try stores 3.
  while (now > seen && !peak->compare_exchange_weak(seen, now)) {
  }
  // Suspending with the permit held lets other tasks run meanwhile, so a semaphore that let in too
  // many would push the peak above 3.
  co_await rt::sleep_for(1ms);
  --*inside;
  co_return 0;
}

TEST(Semaphore, BoundsConcurrency) {
  rt::Semaphore sem(3);
  auto inside = std::make_shared<std::atomic<int>>(0);
  auto peak = std::make_shared<std::atomic<int>>(0);
  std::vector<std::future<int>> futs;
  for (int i = 0; i < 40; ++i)
    futs.push_back(
        boost::asio::co_spawn(rt::task_strand(), bounded_worker(sem, inside, peak), boost::asio::use_future));
  for (auto& f : futs) f.get();
  EXPECT_LE(peak->load(), 3);
  EXPECT_GE(peak->load(), 1);
  // No polling here: each permit is a local of its coroutine and is gone before that task's future
  // completes.
  EXPECT_EQ(sem.available(), 3u);
}

rt::Task<void> guarded_append(rt::AsyncMutex mu, std::shared_ptr<std::string> text, char c) {
  auto guard = co_await mu.lock();
  // Read, suspend while holding the lock, then write: without mutual
  // exclusion the other tasks' letters would be lost or interleaved.
  std::string before = *text;
  co_await rt::sleep_for(200us);
  *text = before + c + c;
}

// A task that was asked to stop gets no permit, even a free one, and the
// permit stays for others.
TEST(Semaphore, CancelledTaskTakesNoFreePermit) {
  rt::Semaphore sem(1);
  auto outcome = std::make_shared<std::atomic<int>>(0);  // 1: took it, 2: refused
  {
    rt::TaskSet<void> set;
    // The handles are passed as arguments, not captured: the closure is a temporary that dies with
    // this statement, while parameters are kept in the coroutine's own frame.
    set.spawn([](rt::Semaphore sem, std::shared_ptr<std::atomic<int>> outcome) -> rt::Task<platform::Result<void>> {
      try {
        co_await rt::sleep_for(10s);
      } catch (const std::exception&) {
        // Cancelled while asleep: the request to stop stands from here on.
      }
      try {
        auto permit = co_await sem.acquire();
        outcome->store(1);
      } catch (const std::exception&) {
        outcome->store(2);
      }
      co_return platform::Result<void>{};
    }(sem, outcome));
    // Gives the task time to reach its sleep, so that cancel() interrupts it there.
    std::this_thread::sleep_for(50ms);
    set.cancel();
    ASSERT_TRUE(eventually([&] { return outcome->load() != 0; }));
  }
  EXPECT_EQ(outcome->load(), 2);
  EXPECT_EQ(sem.available(), 1u);
}

TEST(AsyncMutex, HeldAcrossAwaits) {
  rt::AsyncMutex mu;
  auto text = std::make_shared<std::string>();
  std::vector<std::future<void>> futs;
  for (char c = 'a'; c < 'a' + 16; ++c)
    futs.push_back(boost::asio::co_spawn(rt::task_strand(), guarded_append(mu, text, c), boost::asio::use_future));
  for (auto& f : futs) f.get();
  // 16 tasks add two letters each, so a lost write would leave fewer than 32.
  ASSERT_EQ(text->size(), 32u);
  // The order of the tasks is not fixed, so only the pairs are checked: positions 0 and 1, then 2
  // and 3, and so on.
  for (std::size_t i = 0; i < text->size(); i += 2) EXPECT_EQ((*text)[i], (*text)[i + 1]);
  EXPECT_FALSE(mu.locked());
}

// The guard is dropped on return, so a successful try leaves the mutex free again.
rt::Task<bool> try_within(rt::AsyncMutex mu, rt::Duration limit) {
  auto guard = co_await mu.lock_for(limit);
  co_return guard.has_value();
}

TEST(AsyncMutex, BoundedWaitGivesUpAndTakesNothing) {
  rt::AsyncMutex mu;
  auto held = mu.try_lock();
  ASSERT_TRUE(held);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(rt::block_on(try_within(mu, 30ms)));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 30ms);
  held->release();
  // The abandoned wait left no permit behind, and a free lock is had at once.
  EXPECT_FALSE(mu.locked());
  EXPECT_TRUE(rt::block_on(try_within(mu, 1h)));
  EXPECT_FALSE(mu.locked());
}

rt::Task<void> wait_and_count(rt::Notify n, std::shared_ptr<std::atomic<int>> woken) {
  co_await n.wait();
  ++*woken;
}

TEST(Notify, WakesOnlyCurrentWaiters) {
  rt::Notify n;
  auto woken = std::make_shared<std::atomic<int>>(0);
  // Nothing waits: this notification must not be remembered.
  n.notify_waiters();
  rt::spawn_detached(wait_and_count(n, woken));
  rt::spawn_detached(wait_and_count(n, woken));
  // Both tasks must be waiting before the notification is sent, since one sent earlier would be
  // lost to them.
  ASSERT_TRUE(eventually([&] { return n.waiting() == 2; }));
  n.notify_waiters();
  ASSERT_TRUE(eventually([&] { return woken->load() == 2; }));

  rt::spawn_detached(wait_and_count(n, woken));
  ASSERT_TRUE(eventually([&] { return n.waiting() == 1; }));
  // Leaves time for a wrongly remembered notification to wake the third task; the count must stay
  // at 2.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(woken->load(), 2);
  n.notify_waiters();
  ASSERT_TRUE(eventually([&] { return woken->load() == 3; }));
}

TEST(Notify, WaitOrTimeout) {
  rt::Notify n;
  // The interval passes without a notification.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(rt::block_on(rt::wait_notified_or_timeout(n, 20ms)));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 20ms);
  EXPECT_EQ(n.waiting(), 0u) << "the timed-out waiter must leave the queue";

  // A notification cuts a long interval short.
  auto fut = boost::asio::co_spawn(rt::task_strand(), rt::wait_notified_or_timeout(n, 1h), boost::asio::use_future);
  ASSERT_TRUE(eventually([&] { return n.waiting() == 1; }));
  n.notify_waiters();
  EXPECT_TRUE(fut.get());
}

// The run is counted before the sleep, so failed runs count too, and the sleep keeps an
// initialisation in flight while other callers arrive.
rt::Task<platform::Result<int>> slow_init(std::shared_ptr<std::atomic<int>> runs, int value, bool ok) {
  ++*runs;
  co_await rt::sleep_for(5ms);
  if (!ok) co_return platform::fail("init failed");
  co_return value;
}

TEST(OnceCell, ConcurrentCallersRunInitOnce) {
  rt::OnceCell<int> cell;
  auto runs = std::make_shared<std::atomic<int>>(0);
  std::vector<std::future<platform::Result<int>>> futs;
  // Each caller offers its own value, 100 to 115, so equal answers prove that one result was
  // shared. Which caller wins is not fixed, so the first answer serves as the reference.
  for (int i = 0; i < 16; ++i)
    futs.push_back(boost::asio::co_spawn(rt::task_strand(),
                                         cell.get_or_init([runs, i] { return slow_init(runs, 100 + i, true); }),
                                         boost::asio::use_future));
  std::optional<int> first;
  for (auto& f : futs) {
    auto r = f.get();
    ASSERT_TRUE(r);
    if (!first) first = *r;
    EXPECT_EQ(*r, *first);
  }
  EXPECT_EQ(runs->load(), 1);
  EXPECT_EQ(cell.get(), first);
}

TEST(OnceCell, FailedInitIsRetriedByNextCaller) {
  rt::OnceCell<int> cell;
  auto runs = std::make_shared<std::atomic<int>>(0);
  auto bad = rt::block_on(cell.get_or_init([runs] { return slow_init(runs, 1, false); }));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "init failed");
  EXPECT_FALSE(cell.get());
  auto good = rt::block_on(cell.get_or_init([runs] { return slow_init(runs, 7, true); }));
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, 7);
  auto again = rt::block_on(cell.get_or_init([runs] { return slow_init(runs, 9, true); }));
  EXPECT_EQ(*again, 7);
  // One failed and one successful run make 2; the third call found the stored 7 and never ran its
  // own function.
  EXPECT_EQ(runs->load(), 2);
}

}  // namespace
