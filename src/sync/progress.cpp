/*
 * Turns each received sync value into a page event before awaiting the next.
 */
#include "sync/progress.hpp"

#include <utility>

namespace tarnavel::sync {

// By value: references could dangle while the coroutine is suspended.
platform::runtime::Task<void> forward_sync_progress(app::AppHandlePtr app, std::string game_dir, SyncChannel channel) {
  for (;;) {
    auto receive = channel.receive();
    auto value = co_await std::move(receive);
    if (!value) break;
    app->emit(kSyncProgressEvent, sync_progress_json(*value, game_dir));
  }
}

}  // namespace tarnavel::sync
