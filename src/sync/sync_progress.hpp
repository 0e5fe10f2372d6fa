// One "sync-progress" payload: how many of the sync's entries are handled,
// out of how many, and a short status line.
#pragma once

#include <cstdint>
#include <string>

#include "platform/json/codec_fwd.hpp"

namespace tarnavel::sync {

inline constexpr const char* kSyncProgressEvent = "sync-progress";

struct SyncProgress {
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  std::string message;

  friend bool operator==(const SyncProgress&, const SyncProgress&) = default;
};

// {"current":..,"total":..,"message":".."}, compact, in that order.
std::string sync_progress_json(const SyncProgress& progress);
// The "sync-progress" payload's shape: the record's.
platform::json::Value sync_progress_shape();

}  // namespace tarnavel::sync

TARNAVEL_JSON_DECLARE_CODEC(tarnavel::sync::SyncProgress);
