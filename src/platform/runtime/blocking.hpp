// Running blocking work (hashing, extraction, directory walks) on the
// blocking pool from a task, without holding a runtime worker thread.
#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/runtime/runtime.hpp"

namespace platform::runtime {

// Runs `fn` on blocking_pool() and resumes the calling task on its own
// executor with fn's value. An exception thrown by fn is rethrown in the
// task. The work is not cancellable once started.
template <class F>
Task<std::invoke_result_t<F>> run_blocking(F fn) {
  using R = std::invoke_result_t<F>;
  std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> out{};
  std::exception_ptr error;
  // The frame stays suspended until the pool has finished, so the pool may
  // write into its locals.
  auto pooled = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
      [&](auto handler) {
        boost::asio::post(blocking_pool(), [&, handler = std::move(handler)]() mutable {
          try {
            if constexpr (std::is_void_v<R>)
              fn();
            else
              out.emplace(fn());
          } catch (...) {
            error = std::current_exception();
          }
          auto ex = boost::asio::get_associated_executor(handler);
          boost::asio::post(ex, std::move(handler));
        });
      },
      boost::asio::use_awaitable);
  co_await std::move(pooled);
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*out);
}

// run_blocking() for a job with a value, where an exception thrown by the
// job (or by the wait for it) comes back as its text instead of
// propagating, so the caller can turn it into its own error.
template <class F>
Task<std::expected<std::invoke_result_t<F>, std::string>> run_blocking_caught(F fn) {
  std::optional<std::invoke_result_t<F>> out;
  std::string failure = "blocking task failed";
  try {
    auto job = run_blocking(std::move(fn));
    out.emplace(co_await std::move(job));
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
  }
  if (out) co_return std::move(*out);
  co_return std::unexpected(std::move(failure));
}

}  // namespace platform::runtime
