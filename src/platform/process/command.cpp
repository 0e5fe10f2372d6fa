/*
 * Turns a raw wait status into an ExitStatus and puts that value into words for messages.
 */
#include "platform/process/command.hpp"

#include <fmt/format.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>

namespace platform::process {

std::string ExitStatus::describe() const {
  if (!signaled) return fmt::format("exit code {}", code);
  // sigabbrev_np gives null for a number it has no abbreviation for; the text then carries the
  // number alone.
  const char* abbrev = sigabbrev_np(signal);
  std::string s = abbrev ? fmt::format("killed by signal {} (SIG{})", signal, abbrev)
                         : fmt::format("killed by signal {}", signal);
  if (core_dumped) s += ", core dumped";
  return s;
}

ExitStatus ExitStatus::from_wait_status(int status) {
  ExitStatus s;
  if (WIFSIGNALED(status)) {
    s.signaled = true;
    s.signal = WTERMSIG(status);
    s.core_dumped = WCOREDUMP(status);
  } else {
    s.code = WEXITSTATUS(status);
  }
  return s;
}

}  // namespace platform::process
