// The batch runner on the real runtime: both failure policies, the limit,
// the window of made tasks, an item's early release and a body that throws.
#include "platform/runtime/batch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/runtime/timer.hpp"

namespace rt = platform::runtime;
using namespace std::chrono_literals;

namespace {

// What the bodies of one batch saw.
struct Seen {
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::atomic<int> started{0};
  // Under stop_the_rest: bodies that started with the stop flag down after
  // the failing item answered (with one place, its place went back only
  // after that).
  std::atomic<int> started_after_failure{0};
  std::atomic<bool> failed{false};
  std::atomic<std::size_t> received{0};  // ends the batch has taken in
  // Bodies that succeeded before any failed: each end taken in before the
  // stop lets the batch make one more task.
  std::atomic<int> ok_before_failure{0};
};

enum class Act { succeed, fail, fail_last, throw_error, release_early };

struct Case {
  const char* name;
  rt::OnFailure policy;
  std::size_t count;
  std::size_t limit;
  std::vector<std::pair<std::size_t, Act>> acts;  // the items that do not simply succeed
  std::string answer;                             // "" for success
  int most;                                       // bodies at once, at the peak
  int started;                                    // bodies that ran; -1: at most limit + kBatchQueued
};

Act act_of(const Case& c, std::size_t i) {
  for (auto [at, act] : c.acts)
    if (at == i) return act;
  return Act::succeed;
}

// Waits, a short timer at a time, until `done` holds (bounded).
template <class F>
rt::Task<bool> until(F done) {
  for (int i = 0; i < 5000 && !done(); ++i) {
    auto pause = rt::sleep_for(1ms);
    co_await std::move(pause);
  }
  co_return done();
}

rt::Task<std::expected<std::size_t, std::string>> body(std::shared_ptr<Seen> seen, Case c, std::size_t i,
                                                       rt::BatchSlot slot) {
  const bool stopped = slot.stop()->load();
  if (c.policy == rt::OnFailure::stop_the_rest && !stopped && seen->failed.load()) ++seen->started_after_failure;
  // Counted inside before started: an item that waits for this one's start
  // then still counts as inside with it.
  const int now = seen->inside.fetch_add(1) + 1;
  for (int most = seen->most.load(); now > most && !seen->most.compare_exchange_weak(most, now);) {
  }
  // The items' tasks reach their places in no set order: an act that needs
  // another item goes by the order the bodies started in.
  const int order = ++seen->started;
  struct Leave {
    Seen& s;
    ~Leave() { --s.inside; }
  } leave{*seen};
  if (stopped) co_return std::unexpected("item " + std::to_string(i) + " stopped");
  // A short turn, so that items overlap.
  auto pause = rt::sleep_for(2ms);
  co_await std::move(pause);
  switch (act_of(c, i)) {
    case Act::succeed: break;
    case Act::fail: seen->failed = true; co_return std::unexpected("item " + std::to_string(i) + " failed");
    case Act::fail_last: {
      // Fails once every other item's end was taken in.
      auto waiting = until([seen, n = c.count] { return seen->received.load() + 1 >= n; });
      co_await std::move(waiting);
      co_return std::unexpected("item " + std::to_string(i) + " failed last");
    }
    case Act::throw_error: throw std::runtime_error("boom");
    case Act::release_early: {
      // Gives its place back, then, unless it started last, holds on until
      // the next body started: with one place, only the early release lets
      // it start.
      slot.release();
      if (order == static_cast<int>(c.count)) break;
      auto waiting = until([seen, order] { return seen->started.load() > order; });
      if (!co_await std::move(waiting)) co_return std::unexpected(std::string("the next item never started"));
      break;
    }
  }
  if (!seen->failed.load()) ++seen->ok_before_failure;
  co_return i;
}

rt::Task<void> count_end(std::shared_ptr<Seen> seen) {
  ++seen->received;
  co_return;
}

TEST(Batch, PoliciesLimitAndWindow) {
  const Case cases[] = {
      {"every item succeeds, at most the limit at once", rt::OnFailure::stop_the_rest, 40, 4, {}, "", 4, 40},
      {"the first failure stops the rest at once",
       rt::OnFailure::stop_the_rest,
       200,
       1,
       {{3, Act::fail}},
       "item 3 failed",
       1,
       -1},
      {"every item ends, the first failure in time answers",
       rt::OnFailure::finish_every_item,
       8,
       3,
       {{1, Act::fail_last}, {5, Act::fail}},
       "item 5 failed",
       3,
       8},
      {"a body that throws is its item's failure",
       rt::OnFailure::finish_every_item,
       3,
       1,
       {{1, Act::throw_error}},
       "thrown 1: boom",
       1,
       3},
      {"an early release lets the next item start",
       rt::OnFailure::stop_the_rest,
       2,
       1,
       {{0, Act::release_early}, {1, Act::release_early}},
       "",
       2,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto seen = std::make_shared<Seen>();
    rt::BatchPlan<std::size_t, std::string> plan;
    plan.count = c.count;
    plan.limit = c.limit;
    plan.on_failure = c.policy;
    plan.body = [seen, c](std::size_t i, rt::BatchSlot slot) { return body(seen, c, i, std::move(slot)); };
    plan.thrown = [](std::size_t i, const rt::Thrown& t) { return "thrown " + std::to_string(i) + ": " + *t.what; };
    plan.after_each = [seen] { return count_end(seen); };
    auto answer = rt::block_on(rt::run_batch(std::move(plan)));
    if (c.answer.empty()) {
      ASSERT_TRUE(answer) << answer.error();
      // Every item once, in the order the items ended.
      std::set<std::size_t> values(answer->begin(), answer->end());
      EXPECT_EQ(answer->size(), c.count);
      EXPECT_EQ(values.size(), c.count);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), c.answer);
    }
    EXPECT_EQ(seen->most.load(), c.most);
    EXPECT_EQ(seen->started_after_failure.load(), 0);
    if (c.started >= 0)
      EXPECT_EQ(seen->started.load(), c.started);
    else  // no task made once the batch stopped: the window, and one more for each end before it, bound what ran
      EXPECT_LE(seen->started.load(), static_cast<int>(c.limit + rt::kBatchQueued) + seen->ok_before_failure.load());
  }
}

}  // namespace
