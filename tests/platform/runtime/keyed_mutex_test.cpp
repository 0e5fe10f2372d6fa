// KeyedMutex on the real multi-threaded runtime.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/keyed_mutex.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/timer.hpp"
#include "eventually.hpp"

namespace rt = platform::runtime;
using namespace std::chrono_literals;

namespace {

using rt::testing::eventually;

rt::Task<std::optional<rt::KeyedMutex::Guard>> take(rt::KeyedMutex mu, std::string key, rt::Duration limit) {
  auto locking = mu.lock_for(std::move(key), limit);
  auto guard = co_await std::move(locking);
  co_return guard;
}

TEST(KeyedMutex, OneKeyTakesTurnsOtherKeysNeverWait) {
  rt::KeyedMutex mu;
  auto held = rt::block_on(take(mu, "a", 10s));
  ASSERT_TRUE(held && *held);
  EXPECT_EQ(mu.users("a"), 1u);
  EXPECT_EQ(mu.users("b"), 0u);

  // Another key is had at once while "a" is held (the generous limit only
  // turns a wrong wait into a failure instead of a hang).
  auto other = rt::block_on(take(mu, "b", 10s));
  ASSERT_TRUE(other);
  EXPECT_EQ(mu.keys(), 2u);
  other->release();

  // The same key is not had while held; the abandoned wait leaves no trace.
  EXPECT_FALSE(rt::block_on(take(mu, "a", 30ms)));
  EXPECT_EQ(mu.keys(), 1u);

  // A waiter within its limit gets the lock once the holder lets go.
  auto waiting = boost::asio::co_spawn(rt::task_strand(), take(mu, "a", 30s), boost::asio::use_future);
  ASSERT_TRUE(eventually([&] { return mu.users("a") == 2; }, 20000));
  held->release();
  auto next = waiting.get();
  ASSERT_TRUE(next);
  EXPECT_EQ(mu.users("a"), 1u);
  next.reset();
  EXPECT_EQ(mu.users("a"), 0u);
  EXPECT_EQ(mu.keys(), 0u);
}

rt::Task<void> append_twice(rt::KeyedMutex mu, std::string key, std::shared_ptr<std::string> text, char c) {
  auto locking = mu.lock_for(key, 30s);
  auto guard = co_await std::move(locking);
  if (!guard) co_return;
  // Read, suspend while holding the lock, then write: without mutual
  // exclusion on the key the letters would be lost or interleaved.
  std::string before = *text;
  co_await rt::sleep_for(200us);
  *text = before + c + c;
}

TEST(KeyedMutex, HoldersOfOneKeyExcludeEachOtherAcrossAwaits) {
  rt::KeyedMutex mu;
  auto x = std::make_shared<std::string>();
  auto y = std::make_shared<std::string>();
  std::vector<std::future<void>> futs;
  for (char c = 'a'; c < 'a' + 16; ++c) {
    const bool on_x = (c - 'a') % 2 == 0;
    futs.push_back(boost::asio::co_spawn(rt::task_strand(), append_twice(mu, on_x ? "x" : "y", on_x ? x : y, c),
                                         boost::asio::use_future));
  }
  for (auto& f : futs) f.get();
  for (const auto& text : {x, y}) {
    ASSERT_EQ(text->size(), 16u);
    for (std::size_t i = 0; i < text->size(); i += 2) EXPECT_EQ((*text)[i], (*text)[i + 1]);
  }
  EXPECT_EQ(mu.keys(), 0u);
}

}  // namespace
