// Channel, TaskSet, timers, run_blocking and blocking lanes on the real runtime.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "platform/runtime/blocking.hpp"
#include "platform/runtime/blocking_each.hpp"
#include "platform/runtime/blocking_lane.hpp"
#include "platform/runtime/channel.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/task_set.hpp"
#include "platform/runtime/timer.hpp"
#include "eventually.hpp"

namespace rt = platform::runtime;
using namespace std::chrono_literals;

namespace {

// One call of a blocking job: counts it in `calls`, and the most calls
// seen running at once in `most`.
void counted_call(std::atomic<int>& inside, std::atomic<int>& most, std::atomic<int>& calls) {
  // fetch_add returns the count before this call, so adding one includes the call itself: the
  // first one in sees 1.
  const int now = inside.fetch_add(1) + 1;
  int seen = most.load();
  // A failed exchange reloads `seen`, so the loop ends once this peak is stored or another thread
  // has stored one at least as high. With now 3 and seen 1, a rival's 2 makes the exchange fail,
  // and the next round compares against 2 and stores 3.
  while (now > seen && !most.compare_exchange_weak(seen, now)) {
  }
  calls.fetch_add(1);
  // Keeps the call inside long enough for others to overlap it; without the pause a broken bound
  // could go unnoticed.
  std::this_thread::sleep_for(std::chrono::microseconds(100));
  inside.fetch_sub(1);
}

using rt::testing::eventually;

// The parameters are by value, so the coroutine's frame keeps the channel and the counter alive
// after the detached spawn returns.
rt::Task<void> produce(rt::Channel<int> ch, int from, int to, std::shared_ptr<std::atomic<int>> sent) {
  for (int i = from; i < to; ++i) {
    if (!co_await ch.send(i)) co_return;
    // Counted only after the send was accepted, so `sent` is the number of values the channel has
    // taken, not the number tried.
    ++*sent;
  }
}

// The loop stops at the empty optional, which comes only when the channel has ended and its queue
// is used up; on a channel that stays open this never returns.
rt::Task<std::vector<int>> drain(rt::Channel<int> ch) {
  std::vector<int> got;
  while (auto v = co_await ch.receive()) got.push_back(*v);
  co_return got;
}

TEST(Channel, BackpressureOrderAndClose) {
  rt::Channel<int> ch(2);
  auto sent = std::make_shared<std::atomic<int>>(0);
  rt::spawn_detached(produce(ch, 0, 5, sent));
  // Two fit; the third send waits for room.
  ASSERT_TRUE(eventually([&] { return sent->load() == 2; }));
  // Gives a third send that wrongly got through the time to show up in the counter.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(sent->load(), 2);
  EXPECT_EQ(ch.size(), 2u);
  // The queue is full, so try_send refuses instead of waiting; 99 must not turn up among the
  // drained values below.
  EXPECT_FALSE(ch.try_send(99));

  // Taking 0 frees one place, which the waiting send of 2 fills: sent goes from 2 to 3 and the
  // queue holds 1 and 2.
  EXPECT_EQ(rt::block_on(ch.receive()), 0);
  ASSERT_TRUE(eventually([&] { return sent->load() == 3; }));
  ASSERT_TRUE(eventually([&] { return sent->load() == 3 && ch.size() == 2u; }));

  auto rest = boost::asio::co_spawn(rt::task_strand(), drain(ch), boost::asio::use_future);
  ASSERT_TRUE(eventually([&] { return sent->load() == 5; }));
  // Closed only after all five sends were accepted, since a send still waiting would fail and its
  // value would be lost. The close is also what lets drain finish and `rest` become ready.
  ch.close();
  EXPECT_EQ(rest.get(), (std::vector<int>{1, 2, 3, 4}));
  // After close: sends fail, receives see the end.
  EXPECT_FALSE(rt::block_on(ch.send(7)));
  EXPECT_FALSE(ch.try_send(7));
  EXPECT_EQ(rt::block_on(ch.receive()), std::nullopt);
}

TEST(Channel, CloseWakesBlockedSenderAndKeepsQueuedItems) {
  rt::Channel<int> ch(1);
  ASSERT_TRUE(rt::block_on(ch.send(1)));
  // The value 1 fills the only place, so this send has to wait. It runs on a strand of the
  // runtime, which leaves the test thread free to close the channel.
  auto blocked = boost::asio::co_spawn(rt::task_strand(), ch.send(2), boost::asio::use_future);
  std::this_thread::sleep_for(10ms);
  ch.close();
  // The send that was cut off reports false and its value is not queued: the receives below give 1
  // and then the end, never 2.
  EXPECT_FALSE(blocked.get());
  EXPECT_EQ(rt::block_on(ch.receive()), 1);
  EXPECT_EQ(rt::block_on(ch.receive()), std::nullopt);
}

TEST(Channel, TryReceiveTakesWhatIsQueuedAndLetsAWaitingSenderIn) {
  rt::Channel<int> ch(1);
  EXPECT_EQ(ch.try_receive(), std::nullopt);
  ASSERT_TRUE(ch.try_send(1));
  auto blocked = boost::asio::co_spawn(rt::task_strand(), ch.send(2), boost::asio::use_future);
  std::this_thread::sleep_for(10ms);
  // A zero wait only looks at the future: the send has not ended while the queue is full.
  EXPECT_EQ(blocked.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(ch.try_receive(), 1);
  // The waiting sender's value took the freed place.
  EXPECT_TRUE(blocked.get());
  EXPECT_EQ(ch.try_receive(), 2);
  EXPECT_EQ(ch.try_receive(), std::nullopt);
  // What was queued before the close is still taken after it.
  ASSERT_TRUE(ch.try_send(3));
  ch.close();
  EXPECT_EQ(ch.try_receive(), 3);
  EXPECT_EQ(ch.try_receive(), std::nullopt);
}

// The sender lives in the coroutine's frame and goes away with it, so finishing the loop is what
// gives this sender up.
rt::Task<void> send_then_drop(rt::Channel<int>::Sender tx, int from, int to) {
  for (int i = from; i < to; ++i) co_await tx.send(i);
}

TEST(Channel, EndsWhenTheLastSenderIsGone) {
  rt::Channel<int> ch(2);
  auto rx = boost::asio::co_spawn(rt::task_strand(), drain(ch), boost::asio::use_future);
  {
    // Held until the block ends, so the channel stays open even if both coroutines have already
    // sent everything and dropped their own senders.
    auto tx = ch.sender();
    rt::spawn_detached(send_then_drop(tx, 0, 3));
    rt::spawn_detached(send_then_drop(ch.sender(), 10, 13));
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(ch.closed()) << "a sender is still held here";
  }
  // Nothing calls close here: drain returns only because the last sender's end closes the channel.
  auto got = rx.get();
  // The two producers interleave in no set order, so only the set of values can be compared.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 10, 11, 12}));
  EXPECT_TRUE(ch.closed());
}

TEST(Channel, ManyProducersOneConsumer) {
  rt::Channel<int> ch(4);
  auto sent = std::make_shared<std::atomic<int>>(0);
  // Each producer sends its own range, 0 to 49, 100 to 149 and so on, so no value occurs twice.
  // After sorting, producer p's item i lies at p * 50 + i: for p = 2 and i = 7, got[107] is 207.
  for (int p = 0; p < 4; ++p) rt::spawn_detached(produce(ch, p * 100, p * 100 + 50, sent));
  // The channel is never closed, so the loop below stops by count: 4 producers times 50 values.
  std::vector<int> got;
  while (got.size() < 200) got.push_back(*rt::block_on(ch.receive()));
  std::sort(got.begin(), got.end());
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < 50; ++i) EXPECT_EQ(got[p * 50 + i], p * 100 + i);
}

// Shared by jobs on the runtime's threads and read from the test thread, hence atomics behind a
// shared_ptr that each job holds a copy of.
struct Probe {
  std::atomic<int> finished{0};
  std::atomic<int> cancelled{0};
};

// A cancelled sleep surfaces as a system_error. It is counted and thrown on, so a cancelled job
// never reaches `finished`; a job that fails by `ok` being false does count as finished.
rt::Task<platform::Result<int>> job(std::shared_ptr<Probe> probe, int value, std::chrono::milliseconds delay, bool ok) {
  try {
    co_await rt::sleep_for(delay);
  } catch (const boost::system::system_error&) {
    ++probe->cancelled;
    throw;
  }
  ++probe->finished;
  if (!ok) co_return platform::fail("job " + std::to_string(value) + " failed");
  co_return value;
}

TEST(TaskSet, CollectsResultsInSpawnOrder) {
  auto probe = std::make_shared<Probe>();
  auto r = rt::block_on([](std::shared_ptr<Probe> probe) -> rt::Task<platform::Result<std::vector<int>>> {
    rt::TaskSet<int> set;
    // Later tasks finish first; the results still come back in spawn order.
    for (int i = 0; i < 5; ++i) set.spawn(job(probe, i, std::chrono::milliseconds(25 - 5 * i), true));
    co_return co_await set.join();
  }(probe));
  ASSERT_TRUE(r);
  // The delays run from 25 ms for job 0 down to 5 ms for job 4, so results kept in order of
  // completion would tend to come out reversed.
  EXPECT_EQ(*r, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(TaskSet, FirstErrorWinsAndAbortsTheRest) {
  auto probe = std::make_shared<Probe>();
  auto r = rt::block_on([](std::shared_ptr<Probe> probe) -> rt::Task<platform::Result<std::vector<int>>> {
    rt::TaskSet<int> set;
    // An hour's delay means that join can answer in time only by cancelling this job, not by
    // waiting it out.
    set.spawn(job(probe, 0, 1h, true));
    set.spawn(job(probe, 1, 5ms, false));
    set.spawn(job(probe, 2, 2s, false));  // would fail later, but is cancelled first
    set.spawn(job(probe, 3, 1h, true));
    co_return co_await set.join();
  }(probe));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "job 1 failed");
  // The one finished job is the failing one. The counts are read without polling, so the test also
  // requires that join has let the three cancelled jobs end before it returns.
  EXPECT_EQ(probe->finished.load(), 1);
  EXPECT_EQ(probe->cancelled.load(), 3);
}

TEST(TaskSet, DroppingTheSetCancelsRunningTasks) {
  auto probe = std::make_shared<Probe>();
  {
    rt::TaskSet<void> set;
    // The probe is passed as a parameter because parameters are copied into the coroutine's frame.
    // A capture would live in the lambda object, a temporary that is gone after the spawn
    // statement while the task still runs.
    for (int i = 0; i < 3; ++i)
      set.spawn([](std::shared_ptr<Probe> p) -> rt::Task<platform::Result<void>> {
        CO_TRYV(co_await job(p, 0, 1h, true));
        co_return platform::Result<void>{};
      }(probe));
    ASSERT_EQ(set.size(), 3u);
  }
  // The set is dropped without a join, so the cancellations are polled for rather than expected to
  // be over at once.
  EXPECT_TRUE(eventually([&] { return probe->cancelled.load() == 3; }));
  EXPECT_EQ(probe->finished.load(), 0);
}

TEST(TaskSet, VoidAndEmptySets) {
  auto ok = rt::block_on([]() -> rt::Task<platform::Result<void>> {
    rt::TaskSet<void> set;
    co_return co_await set.join();
  }());
  EXPECT_TRUE(ok);
  auto err = rt::block_on([]() -> rt::Task<platform::Result<void>> {
    rt::TaskSet<void> set;
    set.spawn([]() -> rt::Task<platform::Result<void>> {
      throw std::runtime_error("boom");
      // Never reached, but it makes the lambda a coroutine. Without it the throw would happen
      // while the argument of spawn is evaluated, not inside a task.
      co_return platform::Result<void>{};
    }());
    co_return co_await set.join();
  }());
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().message(), "task failed: boom");
}

TEST(Timer, RecordingSleepSkipsTheWait) {
  rt::RecordingSleep rec;
  auto sleep = rec.fn();
  auto t0 = std::chrono::steady_clock::now();
  rt::block_on([](rt::SleepFn sleep) -> rt::Task<void> {
    for (auto d : {1000ms, 2000ms, 4000ms}) co_await sleep(d);
  }(sleep));
  // Sleeping the waits would take their sum, 7 s; skipping them takes no
  // time worth a bound closer than that on a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 7000ms);
  // The requested waits are recorded in call order although none of them was slept.
  EXPECT_EQ(rec.requests(), (std::vector<rt::Duration>{1000ms, 2000ms, 4000ms}));
}

TEST(RunBlocking, RunsOnThePoolAndResumesOnTheRuntime) {
  auto r = rt::block_on([]() -> rt::Task<std::pair<std::thread::id, int>> {
    auto caller = std::this_thread::get_id();
    auto worker = co_await rt::run_blocking([] { return std::this_thread::get_id(); });
    EXPECT_NE(worker, caller);
    int v = co_await rt::run_blocking([] { return 41 + 1; });
    co_await rt::run_blocking([] {});
    co_return std::pair{worker, v};
  }());
  EXPECT_EQ(r.second, 42);
  // An exception thrown on the pool thread travels through the awaiting task and out of block_on
  // with its type kept.
  EXPECT_THROW(rt::block_on(rt::run_blocking([]() -> int { throw std::runtime_error("x"); })), std::runtime_error);
}

}  // namespace

TEST(TaskSet, TasksOnTheCallersStrandNeverOverlapIt) {
  // The caller's own strand is found again, and a set started on it runs its
  // tasks one at a time, interleaved with the caller only where it waits.
  auto overlaps = rt::block_on([]() -> rt::Task<int> {
    auto first = co_await rt::current_strand();
    auto again = co_await rt::current_strand();
    // The negative answers tell a failed lookup (-1) and a failed join (-2) apart from a real
    // peak, which is at least 1.
    if (!(first == again)) co_return -1;
    auto inside = std::make_shared<std::atomic<int>>(0);
    auto worst = std::make_shared<std::atomic<int>>(0);
    rt::TaskSet<void> set(first);
    for (int i = 0; i < 50; ++i)
      set.spawn([](std::shared_ptr<std::atomic<int>> in,
                   std::shared_ptr<std::atomic<int>> most) -> rt::Task<platform::Result<void>> {
        const int now = in->fetch_add(1) + 1;
        int seen = most->load();
        while (now > seen && !most->compare_exchange_weak(seen, now)) {
        }
        // Blocks the thread on purpose. Awaiting a timer here would let other tasks of the same
        // strand enter the counted section, and the peak would rise without any true overlap.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        in->fetch_sub(1);
        co_return platform::Result<void>{};
      }(inside, worst));
    auto joined = co_await set.join();
    if (!joined) co_return -2;
    co_return worst->load();
  }());
  EXPECT_EQ(overlaps, 1);
}

TEST(RunBlockingEach, EveryIndexOnceAtMostThreadsAtATime) {
  struct Case {
    std::size_t count;
    unsigned threads;
  };
  // Covers no work, fewer indexes than threads, many indexes on several threads and on one, and a
  // thread count of 0, for which every index must still be called but no bound is checked.
  for (Case c : {Case{0, 3}, Case{1, 3}, Case{200, 3}, Case{200, 1}, Case{5, 0}}) {
    // Sized once at construction, as atomics can be neither copied nor moved and the vector could
    // not grow.
    std::vector<std::atomic<int>> calls(c.count);
    std::atomic<int> inside{0}, most{0};
    std::vector<std::size_t> order(c.count);
    // Reversed, so that the values in the list differ from their positions: with 200 items,
    // order[0] is 199.
    for (std::size_t i = 0; i < c.count; ++i) order[i] = c.count - 1 - i;
    rt::block_on(rt::run_blocking_each(
        order, [&](std::size_t i) { counted_call(inside, most, calls[i]); }, c.threads));
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(calls[i].load(), 1) << c.count << " index " << i;
    if (c.threads > 0) {
      EXPECT_LE(most.load(), static_cast<int>(c.threads)) << c.count;
    }
  }
}

// Batches queued on one lane, a later one while the earlier still run:
// every call once, never more at once than the lane's threads, and each
// wait ends once the calls of its own batch have.
TEST(BlockingLane, BatchesShareOneThreadBound) {
  for (unsigned threads : {1u, 3u}) {
    rt::BlockingLane lane(threads);
    constexpr std::size_t kPerBatch = 60;
    std::vector<std::atomic<int>> calls(3 * kPerBatch);
    std::atomic<int> inside{0}, most{0};
    auto fn = [&](std::size_t i) { counted_call(inside, most, calls[i]); };
    // Batch k owns the indexes from k * 60 to k * 60 + 59, so the three batches never share a
    // counter.
    auto batch = [](std::size_t k) {
      std::vector<std::size_t> order(kPerBatch);
      for (std::size_t i = 0; i < kPerBatch; ++i) order[i] = k * kPerBatch + i;
      return order;
    };
    auto first = lane.post(batch(0), fn);
    auto second = lane.post(batch(1), fn);
    // Only the first batch is sure to be over after this wait; the second may still be running, so
    // just the first 60 counters are checked.
    rt::block_on(rt::BlockingLane::wait(first));
    for (std::size_t i = 0; i < kPerBatch; ++i) EXPECT_EQ(calls[i].load(), 1) << threads << " index " << i;
    auto third = lane.post(batch(2), fn);
    // Waited for before the second batch on purpose: a wait must work whatever the order the
    // batches are waited for in.
    rt::block_on(rt::BlockingLane::wait(third));
    rt::block_on(rt::BlockingLane::wait(second));
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].load(), 1) << threads << " index " << i;
    EXPECT_LE(most.load(), static_cast<int>(threads));
    // A batch with no calls has nothing to end it later, so its wait must return by itself.
    rt::block_on(rt::BlockingLane::wait(lane.post({}, fn)));
  }
}

TEST(BlockingLane, DroppedCallsNeverRunAndTheirWaitEnds) {
  rt::BlockingLane lane(1);
  std::atomic<bool> started{false}, release{false};
  std::atomic<int> ran{0};
  auto first = lane.post({0}, [&](std::size_t) {
    started.store(true);
    while (!release.load()) std::this_thread::sleep_for(1ms);
    ran.fetch_add(1);
  });
  auto queued = lane.post({1, 2, 3}, [&](std::size_t) { ran.fetch_add(1); });
  // The first call must be running before the drop. Were it still queued, it would be dropped too
  // and `ran` would stay 0.
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  lane.drop_queued();
  // Released only after the drop; the other way round, the lane's one thread could start on the
  // queued calls first.
  release.store(true);
  rt::block_on(rt::BlockingLane::wait(queued));
  rt::block_on(rt::BlockingLane::wait(first));
  EXPECT_EQ(ran.load(), 1);
}

// The lane's idle wait ends only once every call queued on it is over,
// whichever batch it is in, those queued while it waits and dropped ones
// included; on an idle lane it ends at once.
TEST(BlockingLane, IdleWaitsForEveryQueuedCall) {
  rt::BlockingLane lane(2);
  rt::block_on(lane.idle());
  std::atomic<bool> release{false};
  std::atomic<int> ran{0};
  // Two of these calls occupy both threads of the lane, so whatever is posted after them stays
  // queued until the release.
  auto slow = [&](std::size_t) {
    while (!release.load()) std::this_thread::sleep_for(1ms);
    ran.fetch_add(1);
  };
  (void)lane.post({0, 1}, slow);
  (void)lane.post({2, 3, 4}, [&](std::size_t) { ran.fetch_add(1); });
  std::atomic<bool> idle{false};
  // block_on holds its thread, so the idle wait gets a thread of its own and the test can go on
  // posting meanwhile.
  std::thread waiter([&] {
    rt::block_on(lane.idle());
    idle.store(true);
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(idle.load());
  (void)lane.post({5}, [&](std::size_t) { ran.fetch_add(1); });
  release.store(true);
  waiter.join();
  // Two slow calls, three queued behind them and the one posted during the wait make 6.
  EXPECT_EQ(ran.load(), 6);

  // Dropped calls count as over.
  release.store(false);
  std::atomic<int> started{0};
  // Counts the start before blocking, so the test can tell when both threads of the lane are
  // taken.
  auto held = [&](std::size_t i) {
    started.fetch_add(1);
    slow(i);
  };
  (void)lane.post({0}, held);
  (void)lane.post({0}, held);
  (void)lane.post({1, 2}, held);
  // With both threads held by the single-call batches, the batch of two is certain to be still
  // queued when the drop comes.
  ASSERT_TRUE(eventually([&] { return started.load() == 2; }));
  lane.drop_queued();
  release.store(true);
  rt::block_on(lane.idle());
  // The two held calls bring 6 to 8; the dropped pair adds nothing.
  EXPECT_EQ(ran.load(), 8);
}

TEST(RunBlockingEach, FinishesWhileTheOtherPoolThreadsAreBusy) {
  // Every pool thread but one is held: the helpers stay queued behind them,
  // and the one thread that runs does all the work.
  const unsigned pool = std::max(2u, std::thread::hardware_concurrency());
  std::atomic<bool> release{false};
  std::atomic<unsigned> held{0};
  // Holds all but one thread: seven calls for a pool of 8. The wait below ends only when all of
  // them run at once, so the blocking pool must have at least pool - 1 threads.
  for (unsigned i = 0; i + 1 < pool; ++i)
    boost::asio::post(rt::blocking_pool(), [&] {
      held.fetch_add(1);
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  while (held.load() + 1 < pool) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::atomic<int> calls{0};
  std::vector<std::size_t> order(64);
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Asks for as many threads as the pool has although one is free, so the call must finish without
  // waiting for helpers that never got to start.
  rt::block_on(rt::run_blocking_each(
      order, [&](std::size_t) { calls.fetch_add(1); }, pool));
  EXPECT_EQ(calls.load(), 64);
  release.store(true);
}
