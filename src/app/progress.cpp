#include "app/progress.hpp"

#include "platform/json/writer.hpp"

namespace tarnavel::app {

std::string pack_progress_json(const PackProgress& report) {
  platform::json::Writer w;
  w.begin_object();
  w.key("stage");
  w.string(report.stage);
  w.key("current");
  w.unsigned_integer(report.current);
  w.key("total");
  w.unsigned_integer(report.total);
  w.key("message");
  w.string(report.message);
  w.end_object();
  return w.take();
}

void report_progress(const ProgressSink& sink, std::string stage, std::uint64_t current, std::uint64_t total,
                     std::string message) {
  if (!sink) return;
  (*sink)(PackProgress{std::move(stage), current, total, std::move(message)});
}

ProgressSink pack_progress_callback(AppHandlePtr app) {
  return std::make_shared<const std::function<void(const PackProgress&)>>(
      [app = std::move(app)](const PackProgress& report) {
        app->emit(kPackProgressEvent, pack_progress_json(report));
      });
}

}  // namespace tarnavel::app
