/*
 * Carries progress reports from a command to the application's events. report_progress builds a
 * report and calls the sink; the sink made by pack_progress_callback encodes it through the field
 * table below and emits it on the application handle.
 */
#include "app/progress.hpp"

#include "platform/json/json.hpp"

template <>
struct platform::json::Record<tarnavel::app::PackProgress> {
  using P = tarnavel::app::PackProgress;
  static constexpr std::string_view name = "PackProgress";
  static constexpr auto fields = std::tuple{field("stage", &P::stage), field("current", &P::current),
                                            field("total", &P::total), field("message", &P::message)};
};

namespace tarnavel::app {

std::string pack_progress_json(const PackProgress& report) { return platform::json::encode(report); }

platform::json::Value pack_progress_shape() { return platform::json::shape_of<PackProgress>(); }

void report_progress(const ProgressSink& sink, std::string stage, std::uint64_t current, std::uint64_t total,
                     std::string message) {
  // Dereferencing a null shared_ptr is undefined, so an absent sink has to be caught before the
  // call.
  if (!sink) return;
  (*sink)(PackProgress{std::move(stage), current, total, std::move(message)});
}

// The lambda owns the handle, and copies of the sink share that one lambda, so the handle is held
// until the last copy is gone.
ProgressSink pack_progress_callback(AppHandlePtr app) {
  return std::make_shared<const std::function<void(const PackProgress&)>>(
      [app = std::move(app)](const PackProgress& report) {
        app->emit(kPackProgressEvent, pack_progress_json(report));
      });
}

}  // namespace tarnavel::app
