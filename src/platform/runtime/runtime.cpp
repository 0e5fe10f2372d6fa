#include "platform/runtime/runtime.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/this_coro.hpp>

#include <malloc.h>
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
    // Tasks come and go by the thousand (a file each while a game version
    // is prepared), and with them their frames and buffers. By default the
    // allocator hands freed memory at the top of the heap back at once, grows
    // the workers' heaps a page at a time and maps large buffers separately,
    // so every wave of tasks paid again in page faults and system calls.
    // Freed memory is kept for reuse up to a bound instead; peak memory stays
    // what it was.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TOP_PAD, 16 * 1024 * 1024);
    // The workers only resume tasks and do the small work between their
    // waits; anything heavy runs on the blocking pool. Two of them keep a task
    // going while another finishes; more only add wake-ups of idle threads
    // (each hand-off to one costs a futex call and a context switch), which
    // made preparing a game version slower, not faster, on eight cores.
    constexpr unsigned n = kWorkerThreads;
    for (unsigned i = 0; i < n; ++i)
      threads.emplace_back([this] {
        // Named so that profiles and debuggers tell the workers apart.
        pthread_setname_np(pthread_self(), "runtime");
        ctx.run();
      });
    for (auto& t : threads) t.detach();
  }
};

}  // namespace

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
  static auto* pool = new boost::asio::thread_pool(std::max(2u, std::thread::hardware_concurrency()));
  return *pool;
}

}  // namespace platform::runtime
