// Starting child processes with posix_spawn and watching them from the
// runtime. Every descriptor the launcher holds is closed in the child except
// the three standard streams; stdout and stderr can be pipes read
// asynchronously (LineReader). A program that cannot be started is an error
// value; the failed child is reaped at once and never left as a zombie.
#pragma once

#include <csignal>
#include <memory>
#include <optional>
#include <utility>

#include "platform/error/error.hpp"
#include "platform/process/command.hpp"
#include "platform/runtime/runtime.hpp"

namespace platform::process {

// The launcher's end of a child's output pipe (read end). Move-only; closes
// the descriptor when destroyed.
class OutputPipe {
 public:
  OutputPipe() = default;
  explicit OutputPipe(int fd) : fd_(fd) {}
  OutputPipe(OutputPipe&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  OutputPipe& operator=(OutputPipe&& o) noexcept;
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;
  ~OutputPipe();

  int fd() const { return fd_; }
  // Gives up ownership of the descriptor.
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

namespace detail {
struct ChildState;
}

// A started child. Move-only. Dropping the handle kills a child that is not
// detached and still runs; either way the child is reaped in the background,
// so it never stays a zombie while the launcher runs.
class Child {
 public:
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  int pid() const;
  // The pipes, when the command asked for them; each can be taken once.
  std::optional<OutputPipe> take_stdout();
  std::optional<OutputPipe> take_stderr();

  // Waits for the child to end without holding a thread (a pidfd watched by
  // the runtime). Any number of tasks may wait; each gets the same status.
  runtime::Task<Result<ExitStatus>> wait() const;
  // The status if the child has ended, without waiting.
  std::optional<ExitStatus> try_wait() const;
  // Waits on the calling thread: for tools, tests and synchronous edges,
  // never on a runtime worker.
  Result<ExitStatus> wait_blocking() const;

  // Sends `signal`; does nothing once the child has been reaped.
  Result<void> kill(int signal = SIGKILL) const;
  // From now on the child outlives this handle.
  void detach();

 private:
  friend Result<Child> spawn(Command cmd);
  Child() = default;
  std::shared_ptr<detail::ChildState> state_;
  std::optional<OutputPipe> out_;
  std::optional<OutputPipe> err_;
};

// Starts `cmd`. Errors: "cannot start <program>" with the system's reason
// (for instance "No such file or directory") as its cause; the cause also
// carries the errno value as its detail (an int).
Result<Child> spawn(Command cmd);

}  // namespace platform::process
