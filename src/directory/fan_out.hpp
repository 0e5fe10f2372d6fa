// A change sent to every configured directory at once: one task per
// directory, all started before any is awaited, outcomes collected in
// configured order into the first value and a list of failure texts.
#pragma once

#include "app/dispatcher.hpp"
#include "app/endpoints.hpp"
#include "directory/config.hpp"
#include "directory/with_session.hpp"
#include "platform/runtime/task_set.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarnavel::directory {

template <class T>
struct Collected {
  std::optional<T> value;  // the first value in directory order
  std::vector<std::string> errors;
};
template <>
struct Collected<void> {
  std::vector<std::string> errors;
};

// One directory's job, given the directory and its index.
template <class T>
using DirectoryJob =
    std::function<platform::runtime::Task<DirectoryOutcome<T>>(std::string directory, std::size_t index)>;

namespace detail {

struct AbnormalEnds {
  std::mutex mu;
  std::vector<std::string> descriptions;
  void add(std::string d) {
    std::lock_guard lk(mu);
    descriptions.push_back(std::move(d));
  }
};

// Turns an abnormal end into its description, noticed at once, and an empty
// slot, so the set never cancels the other directories.
template <class T>
platform::runtime::Task<platform::Result<std::optional<DirectoryOutcome<T>>>> guarded_job(
    DirectoryJob<T> job, std::string directory, std::size_t index, std::shared_ptr<AbnormalEnds> ends) {
  std::string how;
  try {
    auto running = job(directory, index);
    auto outcome = co_await std::move(running);
    co_return std::optional<DirectoryOutcome<T>>(std::move(outcome));
  } catch (const std::exception& e) {
    how = e.what();
  } catch (...) {
    how = "unknown failure";
  }
  ends->add(fmt::format("task for directory {} ended abnormally: {}", index, how));
  co_return std::optional<DirectoryOutcome<T>>();
}

}  // namespace detail

// Failures that is_not_found recognises are dropped; the others are written
// "<directory>: <error with its causes>", after the abnormal ends.
template <class T>
platform::runtime::Task<Collected<T>> fan_out_directories(std::vector<std::string> directories, DirectoryJob<T> job) {
  using Slot = std::optional<DirectoryOutcome<T>>;
  auto ends = std::make_shared<detail::AbnormalEnds>();
  std::vector<Slot> slots;
  {
    platform::runtime::TaskSet<Slot> tasks;
    for (std::size_t i = 0; i < directories.size(); ++i)
      tasks.spawn(detail::guarded_job<T>(job, directories[i], i, ends));
    auto joining = tasks.join();
    auto joined = co_await std::move(joining);
    if (joined) slots = std::move(*joined);
  }
  Collected<T> out;
  {
    std::lock_guard lk(ends->mu);
    out.errors = ends->descriptions;
  }
  for (auto& slot : slots) {
    if (!slot) continue;
    if (!slot->result) {
      if (!is_not_found(slot->result.error()))
        out.errors.push_back(slot->directory + ": " + platform::error_string(slot->result.error()));
      continue;
    }
    if constexpr (!std::is_void_v<T>) {
      if (!out.value) out.value = std::move(*slot->result);
    }
  }
  co_return out;
}

// The answer of a value-returning write: the value's answer, or a failure
// with the errors joined by " | ", or `fallback` when there are none.
template <class T, class Write>
app::Reply value_answer(Collected<T> collected, std::string_view fallback, Write write) {
  if (collected.value) return write(std::move(*collected.value), std::move(collected.errors));
  if (collected.errors.empty()) return std::unexpected(platform::Error(std::string(fallback)));
  return std::unexpected(platform::Error(fmt::format("{}", fmt::join(collected.errors, " | "))));
}

// The answer of a deletion: always the error list.
app::Reply errors_answer(Collected<void> collected);

}  // namespace tarnavel::directory
