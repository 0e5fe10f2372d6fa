/*
 * Checks that UiQueue runs work posted from other threads on the thread iterating the default GLib
 * context, in each sender's order, and runs work posted on that thread before post returns.
 */
#include "platform/shell/ui_queue.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using platform::shell::UiQueue;

TEST(UiQueue, WorkFromFourThreadsRunsOnTheLoopThreadInOrderPerSender) {
  UiQueue ui;
  constexpr int kThreads = 4, kEach = 2500;
  std::vector<int> last(kThreads, -1);
  int count = 0, out_of_order = 0, off_thread = 0;
  const auto loop_thread = std::this_thread::get_id();
  std::vector<std::thread> senders;
  for (int s = 0; s < kThreads; ++s)
    senders.emplace_back([&, s] {
      for (int n = 0; n < kEach; ++n)
        ui.post([&, s, n] {
          if (std::this_thread::get_id() != loop_thread) ++off_thread;
          // last[s] starts at -1, so item 0 fits; 6 straight after 4 counts as out of order.
          if (last[s] + 1 != n) ++out_of_order;
          last[s] = n;
          ++count;
        });
    });
  // Iterating without blocking lets the 30 s limit end the wait if work is lost.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (count < kThreads * kEach && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
  for (auto& t : senders) t.join();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(count, kThreads * kEach);
  EXPECT_EQ(out_of_order, 0);
  EXPECT_EQ(off_thread, 0);
}

TEST(UiQueue, WorkHandedOverOnTheLoopThreadRunsAtOnce) {
  UiQueue ui;
  bool ran = false;
  ui.post([&] { ran = true; });
  EXPECT_TRUE(ran);
}
