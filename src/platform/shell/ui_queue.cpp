#include "platform/shell/ui_queue.hpp"

#include <glib.h>

#include <utility>

namespace platform::shell {

UiQueue::UiQueue() : ui_thread_(std::this_thread::get_id()) {
  g_main_context_acquire(g_main_context_default());
}

UiQueue::~UiQueue() {
  // Drop queued work and wait out a drain that was scheduled but not run:
  // there is none left once the owner stops iterating, so clearing is enough.
  {
    std::lock_guard lock(mutex_);
    pending_.clear();
  }
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (!scheduled_) break;
    }
    g_main_context_iteration(g_main_context_default(), FALSE);
  }
  g_main_context_release(g_main_context_default());
}

void UiQueue::post(std::function<void()> fn) {
  if (on_ui_thread()) {
    fn();
    return;
  }
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(fn));
    if (!scheduled_) schedule = scheduled_ = true;
  }
  if (schedule) g_main_context_invoke(g_main_context_default(), &UiQueue::drain, this);
}

int UiQueue::drain(void* self_ptr) {
  auto* self = static_cast<UiQueue*>(self_ptr);
  for (;;) {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(self->mutex_);
      if (self->pending_.empty()) {
        self->scheduled_ = false;
        return G_SOURCE_REMOVE;
      }
      batch.swap(self->pending_);
    }
    for (auto& fn : batch) fn();
  }
}

}  // namespace platform::shell
