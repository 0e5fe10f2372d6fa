// The suspension machinery shared by the runtime's synchronisation
// primitives: a task parks a waiter node in a queue guarded by the primitive's
// mutex and is resumed, on its own executor, when another task completes the
// node. A parked wait honours Asio per-operation cancellation (a timer raced
// against it with `||`, a cancelled task set): the node leaves the queue and
// the wait ends with operation_aborted.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

#include <list>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "platform/runtime/runtime.hpp"

namespace platform::runtime::detail {

struct Waiter;
using WaitList = std::list<std::shared_ptr<Waiter>>;

// One parked task. Primitives derive from it to carry a payload (a value
// handed over by a channel, for instance).
struct Waiter {
  virtual ~Waiter() = default;

  // The parked task's completion handler, type-erased.
  struct Resume {
    virtual ~Resume() = default;
    virtual void post(boost::system::error_code ec) = 0;
    virtual void dispatch(boost::system::error_code ec) = 0;
  };
  template <class Handler>
  struct ResumeWith : Resume {
    ResumeWith(Handler h, boost::asio::any_io_executor ex) : handler(std::move(h)), executor(std::move(ex)) {}
    // Deferred, not posted: woken from a runtime worker (a permit handed on,
    // a value delivered), the task runs on that same thread once the waker's
    // handler returns, instead of waking another thread for it. From any
    // other thread this is a plain post.
    void post(boost::system::error_code ec) override {
      boost::asio::defer(executor, [h = std::move(handler), ec]() mutable { std::move(h)(ec); });
    }
    void dispatch(boost::system::error_code ec) override {
      boost::asio::dispatch(executor, [h = std::move(handler), ec]() mutable { std::move(h)(ec); });
    }
    Handler handler;
    boost::asio::any_io_executor executor;
  };

  // Resumes the parked task with `ec`. Call with the owning mutex held; the
  // task runs later on its own executor, never inline.
  void complete(boost::system::error_code ec) {
    if (!resume_) return;
    auto r = std::move(resume_);
    r->post(ec);
  }

  // Resumes the parked task with `ec` right away on this thread when its
  // executor allows (its strand is free and this is a runtime worker), else
  // as complete() does. Call WITHOUT the owning mutex, after unlinking the
  // node under it: the task may run before this returns. Nested resumptions
  // are bounded, so a chain of tasks that each hand on at once cannot grow
  // the stack without end.
  void complete_now(boost::system::error_code ec) {
    if (!resume_) return;
    auto r = std::move(resume_);
    static thread_local int depth = 0;
    if (depth >= kMaxNested) {
      r->post(ec);
      return;
    }
    ++depth;
    r->dispatch(ec);
    --depth;
  }
  static constexpr int kMaxNested = 4;

  // Takes the node out of the list it waits in. Mutex held.
  void unlink() {
    if (!list_) return;
    list_->erase(pos_);
    list_ = nullptr;
  }
  bool queued() const { return list_ != nullptr; }

  std::unique_ptr<Resume> resume_;
  WaitList* list_ = nullptr;
  WaitList::iterator pos_;
};

// Base of a primitive's shared state: the one mutex that guards it.
struct Lockable {
  std::mutex mu;
};

// Puts `node` at the back of `list`. Mutex held.
inline void enqueue(WaitList& list, std::shared_ptr<Waiter> node) {
  list.push_back(node);
  node->list_ = &list;
  node->pos_ = std::prev(list.end());
}

// Wakes the oldest waiter of `list` with success; false when none waits.
// Mutex held.
inline bool wake_front(WaitList& list) {
  if (list.empty()) return false;
  auto node = list.front();
  node->unlink();
  node->complete({});
  return true;
}

template <class State>
struct CancelWait {
  std::shared_ptr<State> state;
  std::shared_ptr<Waiter> node;
  void operator()(boost::asio::cancellation_type_t type) {
    using boost::asio::cancellation_type;
    if ((type & (cancellation_type::terminal | cancellation_type::partial | cancellation_type::total)) ==
        cancellation_type::none)
      return;
    std::lock_guard lk(state->mu);
    if (!node->queued()) return;  // already woken: the wake stands
    node->unlink();
    node->complete(boost::asio::error::operation_aborted);
  }
};

// Parks the calling task. `decide` runs with the state's mutex held and
// returns the list to wait in, or nullptr when the wait is satisfied at once;
// it must change nothing when it returns a list.
// Returns true when woken, false when the wait was cancelled.
//
// `decide` must have a trivial destructor (capture raw pointers; `state` and
// `node` keep the objects alive): GCC 12 destroys a lambda temporary that is
// an argument inside a co_await expression twice, which would drop a
// captured shared_ptr one time too many.
template <class State, class Decide>
Task<bool> suspend(std::shared_ptr<State> state, std::shared_ptr<Waiter> node, Decide decide) {
  static_assert(std::is_trivially_destructible_v<Decide>, "capture raw pointers in `decide`");
  // A wait that is satisfied at once does not suspend: no post, no thread
  // hand-off. A task whose cancellation was already requested takes the
  // parking road, which ends in operation_aborted as any awaited operation
  // would. `decide` has no effect when it answers with a list, so asking it
  // twice is harmless.
  auto cs = co_await boost::asio::this_coro::cancellation_state;
  if (cs.cancelled() == boost::asio::cancellation_type::none) {
    bool ready = false;
    {
      std::lock_guard lk(state->mu);
      ready = decide() == nullptr;
    }
    if (ready) co_return true;
  }
  auto init = [state, node, decide = std::move(decide)](auto handler) mutable {
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    auto ex = boost::asio::get_associated_executor(handler, io().get_executor());
    std::lock_guard lk(state->mu);
    using Handler = decltype(handler);
    node->resume_ = std::make_unique<Waiter::ResumeWith<Handler>>(
        std::move(handler), boost::asio::prefer(ex, boost::asio::execution::outstanding_work.tracked));
    WaitList* list = decide();
    if (!list) {
      node->complete({});
      return;
    }
    enqueue(*list, node);
    if (slot.is_connected()) slot.template emplace<CancelWait<State>>(state, node);
  };
  auto [ec] = co_await boost::asio::async_initiate<const decltype(boost::asio::as_tuple(boost::asio::use_awaitable)),
                                                   void(boost::system::error_code)>(
      std::move(init), boost::asio::as_tuple(boost::asio::use_awaitable));
  co_return !ec;
}

// A cancelled wait surfaces like any cancelled Asio operation under
// use_awaitable: as an operation_aborted system_error.
[[noreturn]] inline void throw_cancelled() { throw boost::system::system_error(boost::asio::error::operation_aborted); }

}  // namespace platform::runtime::detail
