// Commands that touch the file system of a game folder or an instance. They
// never run on the UI thread: a file system mounted below a folder may stop
// answering (a network share whose server is gone), and any call that
// reaches it waits with no end. The body runs on a thread of its own, and
// the command answers within its deadline whatever that thread meets,
// naming the place the body was at.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/dispatcher.hpp"

namespace tarnavel::app {

// Where a body is: it names each place before a call that may wait on it.
// Each place named is a step: a body that keeps naming places is moving on,
// however long it takes.
class FsPlace {
 public:
  void at(const std::filesystem::path& place);
  std::filesystem::path where() const;
  // How many places the body has named so far.
  std::uint64_t steps() const;

 private:
  mutable std::mutex mu_;
  std::filesystem::path place_;
  std::uint64_t steps_ = 0;
};

using FsBody = std::function<Reply(const Invocation& inv, FsPlace& place)>;

// How long a file-system command may go without a step before it answers
// that a place does not answer: well under the five seconds a player waits
// for a click.
inline constexpr std::chrono::milliseconds kFsCommandDeadline{3500};

// The task body running `body` as above. When `deadline` passes with no step
// of the body (a place named), the command fails with "<place> does not
// answer (is a file system mounted there stuck?)"; a body that is long but
// moves on is waited for. The body's thread is left to finish (or not) on
// its own.
TaskBody fs_command(FsBody body, std::chrono::milliseconds deadline = kFsCommandDeadline);

}  // namespace tarnavel::app
