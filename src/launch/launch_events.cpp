/*
 * Turns the events of a launch channel into JSON events for the front end. forward_launch_output
 * drains the channel and offers each event to PrepareProgress::apply first; when that asks for no
 * progress event, launch_log_line may turn it into a log line. watch_launch_exit runs beside it,
 * waits for the process and then for the forwarder to drop its sender, and only then reports the
 * close. The payload records below serve both the encoder and the shape functions, so what is sent
 * and what is declared come from one field list.
 */
#include "launch/launch_events.hpp"

#include <utility>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "platform/json/json.hpp"
#include "platform/json/writer.hpp"
#include "platform/runtime/timer.hpp"

namespace tarnavel::launch {
namespace {

// The "launch-progress" payload as it goes out.
struct LaunchProgressPayload {
  std::string stage;
  std::uint64_t files_done = 0, files_total = 0, bytes_done = 0, bytes_total = 0;
  double bytes_per_second = 0;
  std::optional<double> eta_seconds;
  std::uint64_t bundle_done = 0, bundle_total = 0;
  bool stalled = false;
  std::string game_dir;
};

// A game output line, and the game's exit code.
struct LaunchLogPayload {
  std::string line;
  std::string game_dir;
};
struct LaunchClosePayload {
  int code = 0;
  std::string game_dir;
};

}  // namespace
}  // namespace tarnavel::launch

// A specialization of a platform::json template has to be declared in a namespace that encloses
// it, so tarnavel::launch is closed above and reopened below. It must also come before the first
// encode or shape_of of the payload.
template <>
struct platform::json::Record<tarnavel::launch::LaunchProgressPayload> {
  using P = tarnavel::launch::LaunchProgressPayload;
  static constexpr std::string_view name = "LaunchProgress";
  // Each JSON key is paired with its member here, so renaming a member leaves the key the page
  // reads unchanged.
  static constexpr auto fields = std::tuple{
      field("stage", &P::stage),
      field("filesDone", &P::files_done),
      field("filesTotal", &P::files_total),
      field("bytesDone", &P::bytes_done),
      field("bytesTotal", &P::bytes_total),
      field("bytesPerSecond", &P::bytes_per_second),
      field("etaSeconds", &P::eta_seconds),
      field("bundleDone", &P::bundle_done),
      field("bundleTotal", &P::bundle_total),
      field("stalled", &P::stalled),
      field("gameDir", &P::game_dir),
  };
};

template <>
struct platform::json::Record<tarnavel::launch::LaunchLogPayload> {
  using P = tarnavel::launch::LaunchLogPayload;
  static constexpr std::string_view name = "LaunchLog";
  static constexpr auto fields = std::tuple{field("line", &P::line), field("gameDir", &P::game_dir)};
};

template <>
struct platform::json::Record<tarnavel::launch::LaunchClosePayload> {
  using P = tarnavel::launch::LaunchClosePayload;
  static constexpr std::string_view name = "LaunchClose";
  static constexpr auto fields = std::tuple{field("code", &P::code), field("gameDir", &P::game_dir)};
};

namespace tarnavel::launch {

using corvane::launcher::ErrorOutput;
using corvane::launcher::InstallLog;
using corvane::launcher::LaunchEvent;
using corvane::launcher::Output;

// A variant holds one alternative at a time, so the order of these tests does not affect the
// result.
std::optional<std::string> launch_log_line(const LaunchEvent& event) {
  if (auto* out = std::get_if<Output>(&event)) return out->line;
  if (auto* err = std::get_if<ErrorOutput>(&event)) return "[err] " + err->line;
  // A loader install's status lines tell the user what the Play waits for
  // and why it launches what it does.
  if (auto* log = std::get_if<InstallLog>(&event)) return log->line;
  // A game file the preparation put in place afresh, and why.
  if (auto* note = std::get_if<corvane::net::FileNote>(&event)) return note->line;
  if (auto* waiting = std::get_if<corvane::launcher::LoaderWaiting>(&event)) {
    const std::string_view document = waiting->document == corvane::launcher::LoaderDocument::version_list
                                          ? "version list"
                                          : "loader profile";
    return fmt::format("Waiting for the {} {} at {}; the installed build {} launches if it does not answer",
                       waiting->loader, document, waiting->url, waiting->build);
  }
  if (auto* changed = std::get_if<corvane::launcher::LoaderProfileChanged>(&event))
    return fmt::format("The {} profile of {} changed; installing it", changed->loader, changed->build);
  // The forwarder skips an event that has no line, such as a rate or a time left.
  return std::nullopt;
}

// Stores the figures of one event and decides whether they go out now. Figures held back are not
// lost: they stay in the members and leave with the next payload. The caller must call sent()
// after a true result, since the interval is measured from there.
bool PrepareProgress::apply(const LaunchEvent& event, Clock::time_point now) {
  namespace net = corvane::net;
  // The clock's default time point is its epoch, which would read as a very long silence; until
  // the first payload is sent, the stall timer therefore starts at the current event.
  if (!last_sent_) last_byte_ = now;
  const bool first = !last_sent_;
  // With the last payload sent at 1000 ms, an event at 1200 ms is not due and one at 1250 ms is.
  const bool due = first || now - *last_sent_ >= kProgressInterval;
  if (auto* stage = std::get_if<corvane::launcher::Stage>(&event)) {
    stage_ = stage->name;
    // A new step starts from zero so that it does not show the previous step's counts. The zero
    // byte total also makes the next DownloadBytes with a nonzero total count as a new batch.
    files_done_ = files_total_ = bytes_done_ = bytes_total_ = bundle_done_ = bundle_total_ = 0;
    rate_ = 0;
    eta_.reset();
    stalled_ = false;
    last_byte_ = now;
    return true;
  }
  if (auto* bytes = std::get_if<net::DownloadBytes>(&event)) {
    // A new batch (its total changed) starts its own count, shown at once.
    const bool new_batch = bytes->total != bytes_total_;
    const bool moved = bytes->done != bytes_done_;
    if (new_batch || moved) last_byte_ = now;
    bytes_done_ = bytes->done;
    bytes_total_ = bytes->total;
    const bool was = stalled_;
    // Time is looked at only when an event arrives, so a stall shows on a DownloadBytes that
    // repeats the old count: 40 of 100 bytes reached at 5 s and reported again at 15 s is stalled.
    // A finished batch never is.
    stalled_ = bytes_done_ < bytes_total_ && now - last_byte_ >= kStallAfter;
    // The batch's whole count is shown at once, as its last files are.
    const bool whole = moved && bytes_done_ == bytes_total_;
    // Both the start and the end of a stall are sent at once. Since `whole` requires movement,
    // repeating the final count does not force another payload.
    return due || new_batch || whole || was != stalled_;
  }
  if (auto* file = std::get_if<net::DownloadFileDone>(&event)) {
    files_done_ = file->files_done;
    files_total_ = file->files_total;
    // The last file skips the interval, as no later event may come to carry the final count.
    return due || files_done_ == files_total_;
  }
  if (auto* rate = std::get_if<net::DownloadRate>(&event)) {
    rate_ = rate->bytes_per_second;
    // Without a rate the earlier estimate no longer holds; it stays unknown until the next
    // DownloadEta.
    if (rate_ <= 0) eta_.reset();
    // Rate and time left never trigger a payload themselves; they travel with the next one that is
    // due.
    return false;
  }
  if (auto* eta = std::get_if<net::DownloadEta>(&event)) {
    eta_ = eta->seconds;
    return false;
  }
  if (auto* bundle = std::get_if<net::BundleProgress>(&event)) {
    bundle_done_ = bundle->current;
    bundle_total_ = bundle->total;
    return due || bundle_done_ == bundle_total_;
  }
  if (std::holds_alternative<corvane::launcher::Prepared>(event)) {
    // The counts are left as they are, unlike at a Stage event, so the finished figures stay
    // visible while the game starts.
    stage_ = "start";
    stalled_ = false;
    return true;
  }
  return false;
}

std::string PrepareProgress::json() const {
  return platform::json::encode(LaunchProgressPayload{
      .stage = stage_,
      .files_done = files_done_,
      .files_total = files_total_,
      .bytes_done = bytes_done_,
      .bytes_total = bytes_total_,
      .bytes_per_second = rate_,
      .eta_seconds = eta_,
      .bundle_done = bundle_done_,
      .bundle_total = bundle_total_,
      .stalled = stalled_,
      .game_dir = game_dir_,
  });
}

platform::json::Value launch_progress_shape() { return platform::json::shape_of<LaunchProgressPayload>(); }
platform::json::Value launch_log_shape() { return platform::json::shape_of<LaunchLogPayload>(); }
platform::json::Value launch_close_shape() { return platform::json::shape_of<LaunchClosePayload>(); }

std::string launch_log_payload(std::string_view game_dir, std::string_view line) {
  // The payload is filled by position, line before folder, the reverse of this function's
  // parameters; both are strings, so a swap would still compile.
  return platform::json::encode(LaunchLogPayload{std::string(line), std::string(game_dir)});
}

std::string launch_close_payload(std::string_view game_dir, int code) {
  return platform::json::encode(LaunchClosePayload{code, std::string(game_dir)});
}

platform::runtime::Task<void> forward_launch_output(app::AppHandlePtr app, std::string game_dir,
                                                    corvane::launcher::LaunchChannel channel,
                                                    std::optional<OutputForwarded::Sender> done) {
  PrepareProgress progress(game_dir);
  for (;;) {
    auto receive = channel.receive();
    auto event = co_await std::move(receive);
    if (!event) break;
    // What queued up meanwhile is handled without a wait per event.
    for (; event; event = channel.try_receive()) {
      const auto now = PrepareProgress::Clock::now();
      if (progress.apply(*event, now)) {
        // The time that apply judged by is also the one recorded, so the next interval runs from
        // the same reading.
        progress.sent(now);
        app->emit(kLaunchProgressEvent, progress.json());
        continue;
      }
      auto line = launch_log_line(*event);
      if (!line) continue;
      app->emit(kLaunchLogEvent, launch_log_payload(game_dir, *line));
    }
  }
  // Dropping the sender is the signal itself: no value is sent, and the watcher's receive() ends.
  // It must follow the loop, or the close could overtake log lines.
  done.reset();
}

platform::runtime::Task<void> watch_launch_exit(app::AppHandlePtr app, std::string game_dir,
                                                platform::process::Child child,
                                                std::optional<OutputForwarded> forwarded,
                                                std::chrono::milliseconds grace, app::GameFolderClaim claim) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto wait = child.wait();
  auto status = co_await std::move(wait);
  const int code = status ? status->as_int() : -1;
  // The game's last lines are still in its pipes and the launch channel when
  // the process ends; the page must see them before the close.
  if (forwarded) co_await (forwarded->receive() || platform::runtime::sleep_for(grace));
  claim.release();
  app->emit(kLaunchCloseEvent, launch_close_payload(game_dir, code));
}

}  // namespace tarnavel::launch
