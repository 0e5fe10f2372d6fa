// Running a command to its end and collecting its output: for tools, tests
// and short helper programs.
#pragma once

#include <cstddef>
#include <string>

#include "platform/error/error.hpp"
#include "platform/process/command.hpp"
#include "platform/runtime/runtime.hpp"

namespace platform::process {

struct Output {
  ExitStatus status;
  std::string out;         // raw bytes of stdout
  std::string err;         // raw bytes of stderr
  bool truncated = false;  // a stream exceeded the limit; its tail was dropped
};

inline constexpr std::size_t kDefaultOutputLimit = 64 * 1024 * 1024;

// Starts `cmd` with stdout and stderr piped (whatever cmd says for them),
// reads both to their end and waits for the exit. Blocks the calling thread:
// never call it on a runtime worker; tasks use run_async.
Result<Output> run(Command cmd, std::size_t limit = kDefaultOutputLimit);

// The same as a task.
runtime::Task<Result<Output>> run_async(Command cmd, std::size_t limit = kDefaultOutputLimit);

}  // namespace platform::process
