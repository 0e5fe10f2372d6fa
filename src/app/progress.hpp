// Progress of the pack commands: one report type, the optional shared sink
// that carries it, and the sink that turns reports into "pack-progress"
// events of the application.
#pragma once

#include "app/app_handle.hpp"
#include "platform/json/codec_fwd.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tarnavel::app {

struct PackProgress {
  std::string stage;  // "download", "extract", "upload", "install", "done"
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  std::string message;

  friend bool operator==(const PackProgress&, const PackProgress&) = default;
};

// Absent (nullptr) means no reporting. The callback may be called from any
// thread, any number of times, and holds no lock of its own.
using ProgressSink = std::shared_ptr<const std::function<void(const PackProgress&)>>;

inline constexpr const char* kPackProgressEvent = "pack-progress";

// The report's JSON form, the "pack-progress" payload:
// {"stage":..,"current":..,"total":..,"message":..}; and its shape.
std::string pack_progress_json(const PackProgress& report);
platform::json::Value pack_progress_shape();

// Calls the sink once with a report built from copies of the values; does
// nothing with an absent sink.
void report_progress(const ProgressSink& sink, std::string stage, std::uint64_t current, std::uint64_t total,
                     std::string message);

// A sink that emits each report as a "pack-progress" event through its own
// copy of the handle.
ProgressSink pack_progress_callback(AppHandlePtr app);

}  // namespace tarnavel::app
