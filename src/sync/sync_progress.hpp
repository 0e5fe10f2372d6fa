// One "sync-progress" payload: how many of the sync's entries are handled,
// out of how many, a short status line, and the game folder the sync
// brings in line ("gameDir"), so that with two syncs at once each card
// takes only its own sync's lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json/codec_fwd.hpp"

namespace tarnavel::sync {

inline constexpr const char* kSyncProgressEvent = "sync-progress";

struct SyncProgress {
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  std::string message;

  friend bool operator==(const SyncProgress&, const SyncProgress&) = default;
};

// {"current":..,"total":..,"message":"..","gameDir":".."}, compact, in that
// order.
std::string sync_progress_json(const SyncProgress& progress, std::string_view game_dir);
// The "sync-progress" payload's shape.
platform::json::Value sync_progress_shape();

}  // namespace tarnavel::sync
