// The road of "sync-progress" from a running sync to the page: a bounded
// channel of 64 values and the task that emits each one in order.
#pragma once

#include <cstddef>
#include <string>

#include "app/app_handle.hpp"
#include "platform/runtime/channel.hpp"
#include "platform/runtime/runtime.hpp"
#include "sync/sync_progress.hpp"

namespace tarnavel::sync {

// A sync waits at its next send while this many values are undelivered.
inline constexpr std::size_t kSyncChannelCapacity = 64;

using SyncChannel = platform::runtime::Channel<SyncProgress>;
using SyncSender = SyncChannel::Sender;

// Emits "sync-progress" through `app` for every value of the channel, one at
// a time in the order sent, until every sender is gone and the channel is
// drained; each payload names `game_dir`. Emit failures are the handle's to
// drop.
platform::runtime::Task<void> forward_sync_progress(app::AppHandlePtr app, std::string game_dir, SyncChannel channel);

}  // namespace tarnavel::sync
