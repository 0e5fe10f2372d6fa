// The launch's events to the front end: every game output line and loader
// install status line as "launch-log", the preparation's figures as
// "launch-progress", and the game's exit as one "launch-close". Each payload
// names the launch's game folder ("gameDir"), so that with two games at once
// each card takes only its own game's events.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"
#include "app/game_folders.hpp"
#include "corvane/launcher/launch_event.hpp"
#include "platform/json/codec_fwd.hpp"
#include "platform/process/child.hpp"
#include "platform/runtime/channel.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarnavel::launch {

inline constexpr const char* kLaunchLogEvent = "launch-log";
inline constexpr const char* kLaunchCloseEvent = "launch-close";
inline constexpr const char* kLaunchProgressEvent = "launch-progress";

// The payloads' shapes: "launch-progress" the record PrepareProgress::json
// writes, "launch-log" {"line","gameDir"}, "launch-close" {"code","gameDir"}.
platform::json::Value launch_progress_shape();
platform::json::Value launch_log_shape();
platform::json::Value launch_close_shape();

// A download that receives no byte for this long reads as stalled.
inline constexpr std::chrono::seconds kStallAfter{10};
// Progress between two "launch-progress" events is gathered for this long
// (a step's start and its end are sent at once).
inline constexpr std::chrono::milliseconds kProgressInterval{250};

// The preparation's progress as the page shows it, gathered from the
// launch channel's progress messages: the step, files and bytes done of
// their totals, the rate, the time left, the task bundle's count, and
// whether the download has received nothing for kStallAfter.
class PrepareProgress {
 public:
  using Clock = std::chrono::steady_clock;
  // `game_dir` is the launch's game folder, named in every payload.
  explicit PrepareProgress(std::string game_dir = {}) : game_dir_(std::move(game_dir)) {}
  // Takes in one message; true when a "launch-progress" is due now.
  bool apply(const corvane::launcher::LaunchEvent& event, Clock::time_point now);
  // The event's payload: {"stage","filesDone","filesTotal","bytesDone",
  // "bytesTotal","bytesPerSecond","etaSeconds","bundleDone","bundleTotal",
  // "stalled","gameDir"}; etaSeconds is null when unknown.
  std::string json() const;
  void sent(Clock::time_point now) { last_sent_ = now; }
  bool stalled() const { return stalled_; }

 private:
  std::string game_dir_;
  std::string stage_;
  std::uint64_t files_done_ = 0, files_total_ = 0, bytes_done_ = 0, bytes_total_ = 0;
  std::uint64_t bundle_done_ = 0, bundle_total_ = 0;
  double rate_ = 0;
  std::optional<double> eta_;
  bool stalled_ = false;
  Clock::time_point last_byte_{};
  std::optional<Clock::time_point> last_sent_;
};

// The payloads of "launch-log" and "launch-close".
std::string launch_log_payload(std::string_view game_dir, std::string_view line);
std::string launch_close_payload(std::string_view game_dir, int code);

// Closes (its receive() ends) once the forwarder holding its sender has sent
// its last "launch-log".
using OutputForwarded = platform::runtime::Channel<bool>;

// How long "launch-close" waits after the game ended for its output to be
// forwarded. Output pipes normally end with the game; a child the game left
// running can hold them open, and the exit is then reported regardless.
inline constexpr std::chrono::milliseconds kOutputGrace{2000};

// The "launch-log" line of an event: the line itself for Output and for a
// loader install's status line, "[err] " and the line for ErrorOutput, the
// loader's wait for a host ("Waiting for the {loader} {document} at {url};
// the installed build {build} launches if it does not answer") and its
// changed profile ("The {loader} profile of {build} changed; installing
// it") in words; nothing for progress and the other messages.
std::optional<std::string> launch_log_line(const corvane::launcher::LaunchEvent& event);

// Emits "launch-log" for every output event of the channel, in the order
// received, and "launch-progress" for the preparation's progress (at most
// every kProgressInterval, at once for a new step or a stall), until every
// sender is gone and the channel is drained.
// Every payload names `game_dir`. `done`, when given, is dropped after the
// last line was emitted.
platform::runtime::Task<void> forward_launch_output(app::AppHandlePtr app, std::string game_dir,
                                                    corvane::launcher::LaunchChannel channel,
                                                    std::optional<OutputForwarded::Sender> done = std::nullopt);

// Waits for the game to end and emits "launch-close" with its exit code
// (128 + the signal for a game killed by a signal), or -1 when waiting
// failed. The game is never killed here. With `forwarded`, the close comes
// after the game's last output line (waiting at most `grace` for it).
// The game folder's claim (`claim`) is given up before the close is sent,
// so a Play after the close may start the game again. The close names
// `game_dir`.
platform::runtime::Task<void> watch_launch_exit(app::AppHandlePtr app, std::string game_dir,
                                                platform::process::Child child,
                                                std::optional<OutputForwarded> forwarded = std::nullopt,
                                                std::chrono::milliseconds grace = kOutputGrace,
                                                app::GameFolderClaim claim = {});

}  // namespace tarnavel::launch
