#include "platform/shell/ui_queue.hpp"

#include <glib.h>

#include <utility>

namespace platform::shell {

UiQueue::UiQueue() : ui_thread_(std::this_thread::get_id()) { g_main_context_acquire(g_main_context_default()); }

UiQueue::~UiQueue() {
  // Queued work is dropped; a drain still scheduled finds the queue closed.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    dropped.swap(state_->pending);
  }
  dropped.clear();
  // The last owner may let go on another thread; only the GTK thread may
  // release the context it acquired.
  if (on_ui_thread()) g_main_context_release(g_main_context_default());
}

void UiQueue::post(std::function<void()> fn) {
  if (on_ui_thread()) {
    fn();
    return;
  }
  bool schedule = false;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return;
    state_->pending.push_back(std::move(fn));
    if (!state_->scheduled) schedule = state_->scheduled = true;
  }
  if (schedule)
    g_main_context_invoke_full(g_main_context_default(), G_PRIORITY_DEFAULT, &UiQueue::drain,
                               new std::shared_ptr<State>(state_),
                               [](gpointer p) { delete static_cast<std::shared_ptr<State>*>(p); });
}

int UiQueue::drain(void* data) {
  State& state = **static_cast<std::shared_ptr<State>*>(data);
  for (;;) {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(state.mutex);
      if (state.pending.empty() || state.closed) {
        state.scheduled = false;
        return G_SOURCE_REMOVE;
      }
      batch.swap(state.pending);
    }
    for (auto& fn : batch) fn();
  }
}

}  // namespace platform::shell
