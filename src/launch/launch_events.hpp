// The launch's events to the front end: every game output line and loader
// install status line as "launch-log", and the game's exit as one "launch-close".
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"
#include "corvane/launcher/launch_event.hpp"
#include "platform/process/child.hpp"
#include "platform/runtime/channel.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarnavel::launch {

inline constexpr const char* kLaunchLogEvent = "launch-log";
inline constexpr const char* kLaunchCloseEvent = "launch-close";

// Closes (its receive() ends) once the forwarder holding its sender has sent
// its last "launch-log".
using OutputForwarded = platform::runtime::Channel<bool>;

// How long "launch-close" waits after the game ended for its output to be
// forwarded. Output pipes normally end with the game; a child the game left
// running can hold them open, and the exit is then reported regardless.
inline constexpr std::chrono::milliseconds kOutputGrace{2000};

// The "launch-log" line of an event: the line itself for Output and for a
// loader install's status line, "[err] " and the line for ErrorOutput;
// nothing for progress and the other messages.
std::optional<std::string> launch_log_line(const corvane::launcher::LaunchEvent& event);

// Emits "launch-log" for every output event of the channel, in the order
// received, until every sender is gone and the channel is drained.
// `done`, when given, is dropped after the last line was emitted.
platform::runtime::Task<void> forward_launch_output(app::AppHandlePtr app, corvane::launcher::LaunchChannel channel,
                                                    std::optional<OutputForwarded::Sender> done = std::nullopt);

// Waits for the game to end and emits "launch-close" with its exit code
// (128 + the signal for a game killed by a signal), or -1 when waiting
// failed. The game is never killed here. With `forwarded`, the close comes
// after the game's last output line (waiting at most `grace` for it).
platform::runtime::Task<void> watch_launch_exit(app::AppHandlePtr app, platform::process::Child child,
                                                std::optional<OutputForwarded> forwarded = std::nullopt,
                                                std::chrono::milliseconds grace = kOutputGrace);

}  // namespace tarnavel::launch
