// A bounded multi-producer, multi-consumer queue between tasks. send() waits
// while the queue is full, so a slow consumer slows its producers instead of
// growing memory; receive() waits while it is empty. After close(), sends
// fail at once, and receivers drain what is queued and then see the end of
// the stream. A Channel is a handle; copies share one queue.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "platform/runtime/runtime.hpp"
#include "platform/runtime/wait_queue.hpp"

namespace platform::runtime {

template <class T>
class Channel {
 public:
  // `capacity` is at least 1.
  explicit Channel(std::size_t capacity) : state_(std::make_shared<State>()) {
    state_->capacity = capacity == 0 ? 1 : capacity;
  }

  // Queues `value`, waiting while the channel is full. False when the
  // channel is closed (before or while waiting); the value is then dropped.
  // A cancelled send throws operation_aborted and queues nothing.
  Task<bool> send(T value) const { return send_on(state_, std::move(value)); }

  // Queues `value` if there is room now. False when full or closed.
  bool try_send(T value) const {
    std::lock_guard lk(state_->mu);
    if (state_->closed || !state_->room()) return false;
    state_->deliver(std::move(value));
    return true;
  }

  // The next value, or nothing once the channel is closed and drained.
  // A cancelled receive throws operation_aborted.
  Task<std::optional<T>> receive() const { return receive_on(state_); }

  // The next value if one is queued now, without a wait; nothing when the
  // queue is empty (closed or not). A consumer that drains what is queued
  // after each receive() spares a task frame and, for a waiting sender, a
  // wake per value.
  std::optional<T> try_receive() const { return take_now(*state_); }

  // Ends the stream: waiting senders fail, waiting receivers see the end
  // once the queue is empty. Closing twice is harmless.
  void close() const {
    std::lock_guard lk(state_->mu);
    if (state_->closed) return;
    state_->closed = true;
    while (!state_->senders.empty()) {
      auto node = std::static_pointer_cast<SendWaiter>(state_->senders.front());
      node->unlink();
      node->value.reset();
      node->complete({});
    }
    while (!state_->receivers.empty()) {
      auto node = state_->receivers.front();
      node->unlink();
      node->complete({});  // no value: end of stream
    }
  }

  // A sending end that counts: copies of one Sender, and every Sender made by
  // sender() while one is alive, share a group, and the channel closes when
  // the last of them is destroyed. Receivers then see the end of the stream
  // once they have drained it, without anyone calling close().
  class Sender;

  Sender sender() const;

  bool closed() const {
    std::lock_guard lk(state_->mu);
    return state_->closed;
  }
  std::size_t size() const {
    std::lock_guard lk(state_->mu);
    return state_->items.size();
  }

 private:
  struct SendWaiter : detail::Waiter {
    std::optional<T> value;  // emptied when taken or when the channel closes
    bool accepted = false;
  };
  struct RecvWaiter : detail::Waiter {
    std::optional<T> value;
  };

  struct State : detail::Lockable {
    std::size_t capacity = 1;
    bool closed = false;
    std::deque<T> items;
    detail::WaitList senders;
    detail::WaitList receivers;
    std::weak_ptr<void> sender_group;

    // A send may go ahead now: no sender waits before it, and a receiver
    // waits or the queue has room. Mutex held.
    bool room() const { return senders.empty() && (items.size() < capacity || !receivers.empty()); }

    // Moves the oldest queued value into `out`, if any. Mutex held.
    bool take(std::optional<T>& out) {
      if (items.empty()) return false;
      out = std::move(items.front());
      items.pop_front();
      refill();
      return true;
    }

    // Hands `value` to the oldest waiting receiver, or queues it. Mutex held.
    void deliver(T value) {
      if (!receivers.empty()) {
        auto node = std::static_pointer_cast<RecvWaiter>(receivers.front());
        node->unlink();
        node->value = std::move(value);
        node->complete({});
        return;
      }
      items.push_back(std::move(value));
    }

    // After a receiver took an item: move the oldest waiting sender's value
    // into the freed slot. Mutex held.
    void refill() {
      if (senders.empty()) return;
      auto node = std::static_pointer_cast<SendWaiter>(senders.front());
      node->unlink();
      items.push_back(std::move(*node->value));
      node->value.reset();
      node->accepted = true;
      node->complete({});
    }
  };

  // The oldest queued value, if any, taken under the lock.
  static std::optional<T> take_now(State& st) {
    std::optional<T> value;
    std::lock_guard lk(st.mu);
    st.take(value);
    return value;
  }

  // Both ends first try without a wait node: a send with room, or a receive
  // with a value queued, is settled under the lock with nothing allocated
  // for a wait. One whose cancellation was already requested takes the
  // parking road, which ends as a cancelled wait does.
  static Task<bool> send_on(std::shared_ptr<State> st, T value) {
    auto cs = co_await boost::asio::this_coro::cancellation_state;
    if (cs.cancelled() == boost::asio::cancellation_type::none) {
      std::lock_guard lk(st->mu);
      if (st->closed) co_return false;
      if (st->room()) {
        st->deliver(std::move(value));
        co_return true;
      }
    }
    auto node = std::make_shared<SendWaiter>();
    node->value = std::move(value);
    auto waiting = detail::suspend(st, node, [st = st.get(), node = node.get()]() -> detail::WaitList* {
      if (st->closed) {
        node->value.reset();
        return nullptr;
      }
      if (st->room()) {
        st->deliver(std::move(*node->value));
        node->value.reset();
        node->accepted = true;
        return nullptr;
      }
      return &st->senders;
    });
    bool ok = co_await std::move(waiting);
    if (!ok) detail::throw_cancelled();
    co_return bool(node->accepted);
  }

  static Task<std::optional<T>> receive_on(std::shared_ptr<State> st) {
    auto cs = co_await boost::asio::this_coro::cancellation_state;
    if (cs.cancelled() == boost::asio::cancellation_type::none) {
      std::optional<T> value = take_now(*st);
      if (value) co_return std::move(value);
    }
    auto node = std::make_shared<RecvWaiter>();
    auto waiting = detail::suspend(st, node, [st = st.get(), node = node.get()]() -> detail::WaitList* {
      if (st->take(node->value) || st->closed) return nullptr;
      return &st->receivers;
    });
    bool ok = co_await std::move(waiting);
    if (!ok) detail::throw_cancelled();
    co_return std::optional<T>(std::move(node->value));
  }

  explicit Channel(std::shared_ptr<State> st) : state_(std::move(st)) {}

  std::shared_ptr<State> state_;
};

template <class T>
class Channel<T>::Sender {
 public:
  Task<bool> send(T value) const { return channel_.send(std::move(value)); }
  bool try_send(T value) const { return channel_.try_send(std::move(value)); }
  const Channel& channel() const { return channel_; }

 private:
  friend class Channel;
  Sender(Channel c, std::shared_ptr<void> group) : channel_(std::move(c)), group_(std::move(group)) {}
  Channel channel_;
  std::shared_ptr<void> group_;
};

template <class T>
typename Channel<T>::Sender Channel<T>::sender() const {
  std::lock_guard lk(state_->mu);
  auto group = state_->sender_group.lock();
  if (!group) {
    std::weak_ptr<State> weak = state_;
    group = std::shared_ptr<void>(new char(0), [weak](char* p) {
      delete p;
      if (auto st = weak.lock()) Channel(st).close();
    });
    state_->sender_group = group;
  }
  return Sender(*this, std::move(group));
}

}  // namespace platform::runtime
