// What to start as a child process, and how it ended.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::process {

enum class Stdio {
  Null,     // /dev/null
  Inherit,  // the launcher's own stream
  Pipe,     // a pipe the launcher reads (stdout and stderr only)
};

// A program and its argument vector; no shell is ever involved, so no
// argument can change what runs.
struct Command {
  // A path, or a bare name looked up in the launcher's PATH. A relative path
  // is taken relative to the launcher's current directory, not to
  // `working_dir`.
  std::string program;
  std::vector<std::string> args;                     // argv[1...]; argv[0] is `program`
  std::optional<std::filesystem::path> working_dir;  // default: the launcher's
  bool inherit_env = true;
  // Applied in order over the inherited (or empty) environment: a value sets
  // the variable, nullopt removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  Stdio in = Stdio::Null;  // Pipe is treated as Null: children get no input from us
  Stdio out = Stdio::Pipe;
  Stdio err = Stdio::Pipe;
  // A detached child runs in a session of its own (a terminal hang-up or
  // Ctrl-C aimed at the launcher does not reach it) and keeps running when
  // its Child handle is dropped or the launcher exits. A child that is not
  // detached is killed when its handle is dropped before it ended.
  bool detached = false;
};

// How a child ended: its exit code, or the signal that killed it.
struct ExitStatus {
  bool signaled = false;
  int code = 0;    // when !signaled: the exit code, 0..255
  int signal = 0;  // when signaled
  bool core_dumped = false;

  bool success() const { return !signaled && code == 0; }
  // One integer for callers that need a plain exit code: the exit code, or
  // 128 + the signal number for a child killed by a signal (the shell's
  // convention: SIGKILL gives 137, SIGSEGV 139).
  int as_int() const { return signaled ? 128 + signal : code; }
  // "exit code 3", "killed by signal 9 (SIGKILL)".
  std::string describe() const;

  static ExitStatus from_wait_status(int status);
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

}  // namespace platform::process
