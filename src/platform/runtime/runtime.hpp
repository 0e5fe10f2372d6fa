// The process-wide async runtime: one multi-threaded Asio io_context, made on
// first use, running C++20 coroutines (boost::asio::awaitable).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <utility>

namespace platform::runtime {

template <class T = void>
using Task = boost::asio::awaitable<T>;

// How many threads run the shared io_context: three where the machine has
// six processors or more, else two.
unsigned worker_threads();

// The shared io_context; its worker threads start with the first call.
boost::asio::io_context& io();

// Pool for blocking work (hashing large files, extraction, directory walks).
boost::asio::thread_pool& blocking_pool();

// Each top-level task runs on a strand of its own: its code never runs on two
// threads at once, and the sub-tasks it starts with `||` / `&&` share that
// strand, so their cancellation never races their code.
inline boost::asio::strand<boost::asio::io_context::executor_type> task_strand() {
  return boost::asio::make_strand(io());
}

// The strand the calling task runs on, or a new one when it runs on none
// (a task started straight on io()). Sub-tasks started on it never run at
// the same time as the caller's own code.
Task<boost::asio::strand<boost::asio::io_context::executor_type>> current_strand();

// Starts a task on the runtime and forgets it.
template <class T>
void spawn_detached(Task<T> task) {
  boost::asio::co_spawn(task_strand(), std::move(task), boost::asio::detached);
}

// Runs a task on the runtime and waits for its value on the calling thread
// (for tests, tools and the synchronous edges of the program). Never call it
// from a runtime worker thread.
template <class T>
T block_on(Task<T> task) {
  auto fut = boost::asio::co_spawn(task_strand(), std::move(task), boost::asio::use_future);
  return fut.get();
}

}  // namespace platform::runtime
