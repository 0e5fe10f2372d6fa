#include "sync/sync_progress.hpp"

#include "platform/json/json.hpp"

using tarnavel::sync::SyncProgress;

template <>
struct platform::json::Record<SyncProgress> {
  static constexpr std::string_view name = "SyncProgress";
  static constexpr auto fields = std::tuple{
      field("current", &SyncProgress::current),
      field("total", &SyncProgress::total),
      field("message", &SyncProgress::message),
  };
};
TARNAVEL_JSON_RECORD_CODEC(SyncProgress)
TARNAVEL_JSON_RECORD_SHAPE(SyncProgress)

namespace tarnavel::sync {

std::string sync_progress_json(const SyncProgress& progress) { return platform::json::encode(progress); }
platform::json::Value sync_progress_shape() { return platform::json::shape_of<SyncProgress>(); }

}  // namespace tarnavel::sync
