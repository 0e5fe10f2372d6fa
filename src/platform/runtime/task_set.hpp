// A group of tasks started together whose results are collected in the order
// the tasks were added. The first task to fail decides the outcome: its error
// is kept and every task still running is cancelled. Dropping the set also
// cancels whatever still runs. Each task runs on its own strand of the
// runtime, so cancellation reaches it without racing its own code.
#pragma once

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/wait_queue.hpp"

namespace platform::runtime {

template <class T>
class TaskSet {
 public:
  // What join() yields on success: every value in order of spawn() calls.
  using Values = std::conditional_t<std::is_void_v<T>, void, std::vector<T>>;

  TaskSet() : state_(std::make_shared<State>()) {}
  // Every task runs on `strand` (tasks of a set that mostly wait and hand on
  // to each other then never cross threads to do so).
  explicit TaskSet(boost::asio::strand<boost::asio::io_context::executor_type> strand)
      : state_(std::make_shared<State>()), shared_(std::move(strand)) {}
  TaskSet(const TaskSet&) = delete;
  TaskSet& operator=(const TaskSet&) = delete;
  ~TaskSet() { cancel(); }

  // Starts `task` now. A task added after the set was aborted is not run.
  void spawn(Task<Result<T>> task) {
    auto st = state_;
    auto child = std::make_shared<Child>(shared_ ? *shared_ : boost::asio::make_strand(io()));
    std::size_t index;
    bool aborted;
    {
      std::lock_guard lk(st->mu);
      index = st->slots.size();
      st->slots.emplace_back();
      st->children.push_back(child);
      aborted = st->aborted;
      if (!aborted) ++st->pending;
    }
    if (aborted) return;
    // Started from the child's strand, so the cancellation slot is only ever
    // touched there: by co_spawn, by the running task and by cancel(). The
    // completion handler keeps the child (and so the signal behind the slot)
    // alive until co_spawn is completely done with the slot, which is after
    // the task's own frame, and with it the set's state, may be gone.
    boost::asio::post(child->strand, [st, child, index, task = std::move(task)]() mutable {
      auto finished = [child](std::exception_ptr) {};
      boost::asio::co_spawn(child->strand, run_child(st, index, std::move(task)),
                            boost::asio::bind_cancellation_slot(child->signal.slot(), std::move(finished)));
    });
  }

  // Cancels every task still running; join() then reports the first error,
  // which is "task cancelled" unless a task failed on its own first.
  void cancel() {
    if (!state_) return;
    std::lock_guard lk(state_->mu);
    state_->abort_locked();
  }

  // Waits until every task has ended, then yields the values in order, or the
  // first error. Call once. Cancelling the caller cancels the tasks too.
  Task<Result<Values>> join() { return join_on(state_); }

  std::size_t size() const {
    std::lock_guard lk(state_->mu);
    return state_->slots.size();
  }

 private:
  using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;
  using Slot = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

  struct Child {
    explicit Child(Strand s) : strand(std::move(s)) {}
    Strand strand;
    boost::asio::cancellation_signal signal;
    bool done = false;
  };

  struct State : detail::Lockable {
    std::vector<Slot> slots;
    std::vector<std::shared_ptr<Child>> children;
    std::size_t pending = 0;
    bool aborted = false;
    std::optional<Error> first_error;
    detail::WaitList joiners;

    void abort_locked() {
      if (aborted) return;
      aborted = true;
      for (auto& c : children) {
        if (c->done) continue;
        boost::asio::post(c->strand, [c] { c->signal.emit(boost::asio::cancellation_type::terminal); });
      }
    }
  };

  static Task<void> run_child(std::shared_ptr<State> st, std::size_t index, Task<Result<T>> task) {
    std::optional<Result<T>> r;
    try {
      r.emplace(co_await std::move(task));
    } catch (const boost::system::system_error& e) {
      if (e.code() == boost::asio::error::operation_aborted)
        r.emplace(fail("task cancelled"));
      else
        r.emplace(fail(std::string("task failed: ") + e.what()));
    } catch (const std::exception& e) {
      r.emplace(fail(std::string("task failed: ") + e.what()));
    } catch (...) {
      r.emplace(fail("task failed"));
    }
    std::lock_guard lk(st->mu);
    st->children[index]->done = true;
    if (!*r) {
      if (!st->first_error) st->first_error = r->error();
      st->abort_locked();
    } else if constexpr (std::is_void_v<T>) {
      st->slots[index] = true;
    } else {
      st->slots[index].emplace(std::move(**r));
    }
    if (--st->pending == 0)
      while (detail::wake_front(st->joiners)) {
      }
  }

  static Task<Result<Values>> join_on(std::shared_ptr<State> st) {
    auto node = std::make_shared<detail::Waiter>();
    auto waiting = detail::suspend(
        st, node, [st = st.get()]() -> detail::WaitList* { return st->pending == 0 ? nullptr : &st->joiners; });
    bool ok = co_await std::move(waiting);
    std::lock_guard lk(st->mu);
    if (!ok) {
      st->abort_locked();
      detail::throw_cancelled();
    }
    if (st->first_error) co_return std::unexpected(*st->first_error);
    if constexpr (std::is_void_v<T>) {
      co_return Result<void>{};
    } else {
      std::vector<T> out;
      out.reserve(st->slots.size());
      for (auto& s : st->slots) out.push_back(std::move(*s));
      co_return out;
    }
  }

  std::shared_ptr<State> state_;
  std::optional<boost::asio::strand<boost::asio::io_context::executor_type>> shared_;
};

}  // namespace platform::runtime
