#include "sync/sync_progress.hpp"

#include "platform/json/json.hpp"

namespace tarnavel::sync {
namespace {

// The "sync-progress" payload as it goes out: the sync's figures and the
// folder they are of.
struct SyncProgressPayload {
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  std::string message;
  std::string game_dir;
};

}  // namespace
}  // namespace tarnavel::sync

template <>
struct platform::json::Record<tarnavel::sync::SyncProgressPayload> {
  using P = tarnavel::sync::SyncProgressPayload;
  static constexpr std::string_view name = "SyncProgress";
  static constexpr auto fields = std::tuple{
      field("current", &P::current),
      field("total", &P::total),
      field("message", &P::message),
      field("gameDir", &P::game_dir),
  };
};

namespace tarnavel::sync {

std::string sync_progress_json(const SyncProgress& progress, std::string_view game_dir) {
  return platform::json::encode(
      SyncProgressPayload{progress.current, progress.total, progress.message, std::string(game_dir)});
}

platform::json::Value sync_progress_shape() { return platform::json::shape_of<SyncProgressPayload>(); }

}  // namespace tarnavel::sync
