/*
 * Runs a file-system body on its own thread while a second thread watches for progress. Both
 * report into one channel, and the waiting task takes whichever outcome comes first. The Race they
 * share is held by shared_ptr, so a stuck body can outlive the command's answer.
 */
#include "app/fs_command.hpp"

#include <condition_variable>
#include <optional>
#include <thread>
#include <utility>

#include "platform/runtime/channel.hpp"

namespace tarnavel::app {

namespace fs = std::filesystem;

void FsPlace::at(const fs::path& place) {
  std::lock_guard hold(mu_);
  place_ = place;
  // Counted even when the same place is named again.
  ++steps_;
}

std::uint64_t FsPlace::steps() const {
  std::lock_guard hold(mu_);
  return steps_;
}

fs::path FsPlace::where() const {
  std::lock_guard hold(mu_);
  return place_;
}

namespace {

// The body's answer, or nothing once the deadline passed first.
using Outcome = std::optional<Reply>;

struct Race {
  // Two slots, one for each thread's single send, so neither finds the channel full.
  platform::runtime::Channel<Outcome> answers{2};
  FsPlace place;
  std::mutex mu;
  std::condition_variable done_cv;
  bool done = false;
};

platform::runtime::Task<Reply> run_fs_command(FsBody body, Invocation inv, std::chrono::milliseconds deadline) {
  auto race = std::make_shared<Race>();
  // Plain threads, not the blocking pool: a thread stuck on a dead mount
  // must not take a pool thread from every later job.
  std::thread([race, body = std::move(body), inv = std::move(inv)] {
    Reply reply = body(inv, race->place);
    race->answers.try_send(Outcome(std::move(reply)));
    // Set under the mutex, so the watcher cannot miss the wake-up between testing done and
    // sleeping.
    std::lock_guard hold(race->mu);
    race->done = true;
    race->done_cv.notify_all();
  }).detach();
  std::thread([race, deadline] {
    std::unique_lock hold(race->mu);
    for (std::uint64_t seen = race->place.steps();;) {
      if (race->done_cv.wait_for(hold, deadline, [&] { return race->done; })) return;
      const std::uint64_t now = race->place.steps();
      // Steps are compared once per period: with 3500 ms, a last step at 3000 ms is noticed at
      // 3500, and the timeout comes at 7000.
      if (now == seen) break;
      seen = now;
    }
    race->answers.try_send(Outcome());
  }).detach();
  auto receiving = race->answers.receive();
  std::optional<Outcome> first = co_await std::move(receiving);
  if (first && *first) co_return std::move(**first);
  const fs::path where = race->place.where();
  std::string message = (where.empty() ? std::string("the file system") : where.string()) +
                        " does not answer (is a file system mounted there stuck?)";
  co_return platform::fail(std::move(message));
}

}  // namespace

TaskBody fs_command(FsBody body, std::chrono::milliseconds deadline) {
  return [body = std::move(body), deadline](Invocation inv) { return run_fs_command(body, std::move(inv), deadline); };
}

}  // namespace tarnavel::app
