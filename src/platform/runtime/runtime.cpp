#include "platform/runtime/runtime.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/this_coro.hpp>

#include "platform/runtime/huge_pages.hpp"

#include <pthread.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace platform::runtime {
namespace {

struct Runtime {
  boost::asio::io_context ctx;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{ctx.get_executor()};
  std::vector<std::thread> threads;

  Runtime() {
    set_up_allocator();
    // The workers only resume tasks and do the small work between their
    // waits; anything heavy runs on the blocking pool. A download batch
    // keeps them busy finishing transfers (a file's write, its rename, the
    // next request) while the HTTP engines read: with three engines, a third
    // worker on a machine with the processors for it cut the time to fetch
    // a game version by a tenth or more; more only add wake-ups of idle
    // threads (each hand-off costs a futex call and a context switch).
    const unsigned n = worker_threads();
    for (unsigned i = 0; i < n; ++i)
      threads.emplace_back([this] {
        // Named so that profiles and debuggers tell the workers apart.
        pthread_setname_np(pthread_self(), "runtime");
        heap_prefers_huge_pages();
        ctx.run();
      });
    for (auto& t : threads) t.detach();
    // The blocking pool's threads start now, while the first tasks do their
    // small work, rather than when the first blocking job waits for them.
    (void)blocking_pool();
  }
};

}  // namespace

unsigned worker_threads() {
  static const unsigned n = std::thread::hardware_concurrency() >= 6 ? 3 : 2;
  return n;
}

boost::asio::io_context& io() {
  // Never destroyed: worker threads may still be running at process exit.
  static Runtime* rt = new Runtime();
  return rt->ctx;
}

Task<boost::asio::strand<boost::asio::io_context::executor_type>> current_strand() {
  auto ex = co_await boost::asio::this_coro::executor;
  if (auto* strand = ex.target<boost::asio::strand<boost::asio::io_context::executor_type>>()) co_return *strand;
  co_return task_strand();
}

boost::asio::thread_pool& blocking_pool() {
  // The pool's threads are our own, joined to it, so that each is named and
  // its heap set up like the workers'.
  static auto* pool = [] {
    auto* made = new boost::asio::thread_pool(0);
    // Made by a thread of their own: making a thread costs its maker a
    // system call or two and the address space's lock, and the first tasks
    // need not wait for eight of them. Jobs posted before a thread is there
    // wait in the pool's queue.
    std::thread([made] {
      for (unsigned i = 0, n = std::max(2u, std::thread::hardware_concurrency()); i < n; ++i)
        std::thread([made] {
          pthread_setname_np(pthread_self(), "blocking");
          heap_prefers_huge_pages();
          made->attach();
        }).detach();
    }).detach();
    return made;
  }();
  return *pool;
}

}  // namespace platform::runtime
