// Commands that touch the file system of a game folder or an instance. They
// never run on the UI thread: a file system mounted below a folder may stop
// answering (a network share whose server is gone), and any call that
// reaches it waits with no end. The body runs on a thread of its own, and
// the command answers within its deadline whatever that thread meets,
// naming the place the body was at.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/dispatcher.hpp"

namespace tarnavel::app {

// Where a body is: it names each place before a call that may wait on it.
class FsPlace {
 public:
  void at(const std::filesystem::path& place);
  std::filesystem::path where() const;

 private:
  mutable std::mutex mu_;
  std::filesystem::path place_;
};

using FsBody = std::function<Reply(const Invocation& inv, FsPlace& place)>;

// How long a file-system command may take before it answers that a place
// does not answer: well under the five seconds a player waits for a click.
inline constexpr std::chrono::milliseconds kFsCommandDeadline{3500};

// The task body running `body` as above. Past `deadline` the command fails
// with "<place> does not answer (is a file system mounted there stuck?)";
// the body's thread is left to finish (or not) on its own.
TaskBody fs_command(FsBody body, std::chrono::milliseconds deadline = kFsCommandDeadline);

}  // namespace tarnavel::app
