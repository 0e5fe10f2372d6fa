// Hands work to the GTK thread from any thread. Work queued from other
// threads runs on the GTK main loop one function at a time, in the order it
// was queued (the queue is drained through g_main_context_invoke); work
// handed over on the GTK thread itself runs at once.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::shell {

class UiQueue {
 public:
  // Must be made on the GTK thread. It holds the default main context for its
  // whole life, so a function queued from another thread can never be run on
  // that other thread by g_main_context_invoke while the loop is idle.
  UiQueue();
  ~UiQueue();
  UiQueue(const UiQueue&) = delete;
  UiQueue& operator=(const UiQueue&) = delete;

  void post(std::function<void()> fn);
  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }

 private:
  // Shared with a scheduled drain, which may run after the queue is gone.
  struct State {
    std::mutex mutex;
    std::deque<std::function<void()>> pending;
    bool scheduled = false;
    bool closed = false;
  };
  static int drain(void* state);

  std::thread::id ui_thread_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace platform::shell
