#include "launch/launch_events.hpp"

#include <utility>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "platform/json/writer.hpp"
#include "platform/runtime/timer.hpp"

namespace tarnavel::launch {

using corvane::launcher::ErrorOutput;
using corvane::launcher::InstallLog;
using corvane::launcher::LaunchEvent;
using corvane::launcher::Output;

std::optional<std::string> launch_log_line(const LaunchEvent& event) {
  if (auto* out = std::get_if<Output>(&event)) return out->line;
  if (auto* err = std::get_if<ErrorOutput>(&event)) return "[err] " + err->line;
  // A loader install's status lines tell the user what the Play waits for
  // and why it launches what it does.
  if (auto* log = std::get_if<InstallLog>(&event)) return log->line;
  return std::nullopt;
}

platform::runtime::Task<void> forward_launch_output(app::AppHandlePtr app, corvane::launcher::LaunchChannel channel,
                                                    std::optional<OutputForwarded::Sender> done) {
  for (;;) {
    auto receive = channel.receive();
    auto event = co_await std::move(receive);
    if (!event) break;
    auto line = launch_log_line(*event);
    if (!line) continue;
    std::string payload;
    platform::json::append_quoted(payload, *line);
    app->emit(kLaunchLogEvent, std::move(payload));
  }
  done.reset();
}

platform::runtime::Task<void> watch_launch_exit(app::AppHandlePtr app, platform::process::Child child,
                                                std::optional<OutputForwarded> forwarded,
                                                std::chrono::milliseconds grace) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto wait = child.wait();
  auto status = co_await std::move(wait);
  const int code = status ? status->as_int() : -1;
  // The game's last lines are still in its pipes and the launch channel when
  // the process ends; the page must see them before the close.
  if (forwarded) co_await (forwarded->receive() || platform::runtime::sleep_for(grace));
  app->emit(kLaunchCloseEvent, std::to_string(code));
}

}  // namespace tarnavel::launch
