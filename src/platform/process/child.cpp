/*
 * Starts programs with posix_spawn and follows each one to its exit. spawn() turns a Command into
 * file actions, attributes, argv and envp, then hands back a Child that holds the read ends of the
 * pipes and a shared ChildState. Waiting, signalling and dropping the handle work through that
 * state, whose mutex guards the exit status. An ended process yields its status to waitpid just
 * once, so whoever collects it stores it there for the others. A Child dropped while its process
 * runs leaves a background task to do the reaping.
 */
#include "platform/process/child.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace platform::process {
namespace detail {

// Shared by the Child handle and by tasks still waiting, so it can outlive the handle. pid and
// pidfd are set in spawn() before sharing and then only read, while status and detached are
// guarded by mu.
struct ChildState {
  pid_t pid = -1;
  int pidfd = -1;  // -1 when the kernel has no pidfd: waits then poll
  bool detached = false;
  std::mutex mu;
  // Once set, the pid has been given back to the system, so it must not be waited for or signalled
  // again.
  std::optional<ExitStatus> status;

  ~ChildState() {
    if (pidfd >= 0) ::close(pidfd);
  }

  // Collects the exit status if the child has ended. Mutex held.
  // Returns an error only when the child cannot be waited for at all.
  Result<bool> try_reap_locked() {
    if (status) return true;
    int ws = 0;
    pid_t r;
    do r = ::waitpid(pid, &ws, WNOHANG);
    while (r < 0 && errno == EINTR);
    // With WNOHANG, waitpid gives the pid when it has reaped the child, 0 while the child still
    // runs, and -1 on an error.
    if (r == pid) {
      status = ExitStatus::from_wait_status(ws);
      return true;
    }
    if (r == 0) return false;
    return fail(fmt_errno("cannot wait for process " + std::to_string(pid), errno));
  }

  static Error fmt_errno(std::string what, int err) {
    return Error(std::move(what), Error(std::strerror(err)).with_detail(err));
  }
};

}  // namespace detail

namespace {

using detail::ChildState;

// A descriptor closed when it goes out of scope.
struct Fd {
  int fd = -1;
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// Gives -1 when the headers or the kernel lack the call; wait_on() then polls and signals go by
// pid.
int pidfd_open(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  (void)pid;
  return -1;
}

// Each round tries to reap first and sleeps only if the child still runs, so an exit between
// rounds is found on the next one. The mutex is released before either co_await, since a suspended
// task must not hold it.
runtime::Task<Result<ExitStatus>> wait_on(std::shared_ptr<ChildState> st) {
  auto ex = co_await boost::asio::this_coro::executor;
  for (;;) {
    int watch = -1;
    {
      std::lock_guard lk(st->mu);
      auto reaped = st->try_reap_locked();
      if (!reaped) co_return std::unexpected(reaped.error());
      if (*reaped) co_return *st->status;
      // If the duplicate cannot be made, watch stays -1 and this round uses the timer instead.
      if (st->pidfd >= 0) watch = ::fcntl(st->pidfd, F_DUPFD_CLOEXEC, 0);
    }
    if (watch >= 0) {
      // A pidfd becomes readable when the process ends; each wait watches
      // its own duplicate so waiters never share a descriptor object.
      boost::asio::posix::stream_descriptor sd(runtime::io(), watch);
      auto [ec] = co_await sd.async_wait(boost::asio::posix::descriptor_base::wait_read,
                                         boost::asio::as_tuple(boost::asio::use_awaitable));
      // Cancellation ends the wait as an exception; another error falls through to the timer, and
      // success loops back to collect the status.
      if (ec == boost::asio::error::operation_aborted) throw boost::system::system_error(ec);
      if (!ec) continue;
    }
    {
      // No pidfd (old kernel), or it cannot be watched: look again shortly.
      // Never blocks a thread.
      boost::asio::steady_timer t(ex, std::chrono::milliseconds(20));
      co_await t.async_wait(boost::asio::use_awaitable);
    }
  }
}

// A relative path with a slash is made absolute here because the child changes directory before it
// executes: from /opt, "bin/tool" becomes "/opt/bin/tool" whatever working_dir says. A bare name
// is left alone for the PATH search.
std::string program_path(const std::string& program) {
  if (program.find('/') == std::string::npos || program.front() == '/') return program;
  std::error_code ec;
  auto abs = std::filesystem::absolute(program, ec);
  return ec ? program : abs.string();
}

std::vector<std::string> build_env(const Command& cmd) {
  std::vector<std::string> env;
  if (cmd.inherit_env)
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  for (const auto& [key, value] : cmd.env) {
    // The '=' check keeps longer names: for key "PATH", "PATH=/bin" has '=' at index 4 and goes,
    // while "PATHS=x" has 'S' there and stays. A key without a value is thereby just removed.
    std::erase_if(env, [&](const std::string& entry) {
      return entry.size() > key.size() && entry.compare(0, key.size(), key) == 0 && entry[key.size()] == '=';
    });
    if (value) env.push_back(key + "=" + *value);
  }
  return env;
}

// The pointers borrow from `v`, which must stay alive and unchanged until the spawn call returns.
// The closing null is how exec finds the end of the list.
std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

Error start_error(const std::string& program, int err) {
  return Error("cannot start " + program, Error(std::strerror(err)).with_detail(err));
}

}  // namespace

OutputPipe& OutputPipe::operator=(OutputPipe&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

OutputPipe::~OutputPipe() {
  if (fd_ >= 0) ::close(fd_);
}

Result<Child> spawn(Command cmd) {
  if (cmd.program.empty()) return fail("cannot start a process: no program given");
  // Checked up front because a failed chdir in the child would come back as the same errno as a
  // missing program.
  if (cmd.working_dir) {
    std::error_code ec;
    if (!std::filesystem::is_directory(*cmd.working_dir, ec))
      return fail(
          Error("cannot start " + cmd.program, Error("working directory not found: " + cmd.working_dir->string())));
  }

  SpawnSetup setup;
  auto* fa = &setup.actions;
  // Standard input never comes from us.
  if (cmd.in != Stdio::Inherit) posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0);

  // Owning both ends here closes them on every early return.
  Fd out_r, out_w, err_r, err_w;
  // Returns 0 or an errno value, as the posix_spawn functions do; Inherit adds no action and
  // leaves the stream as it is.
  auto wire = [&](Stdio mode, int target, Fd& r, Fd& w) -> int {
    if (mode == Stdio::Null) return posix_spawn_file_actions_addopen(fa, target, "/dev/null", O_WRONLY, 0);
    if (mode != Stdio::Pipe) return 0;
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return errno;
    r.fd = p[0];
    w.fd = p[1];
    // dup2 onto 1 or 2 clears close-on-exec for the child's copy only.
    return posix_spawn_file_actions_adddup2(fa, w.fd, target);
  };
  if (int e = wire(cmd.out, 1, out_r, out_w)) return fail(start_error(cmd.program, e));
  if (int e = wire(cmd.err, 2, err_r, err_w)) return fail(start_error(cmd.program, e));
  // File actions run in the order added, so the closing of descriptors from 3 up must come after
  // the dup2 calls that still need the pipes.
  if (cmd.working_dir) posix_spawn_file_actions_addchdir_np(fa, cmd.working_dir->c_str());
  // Whatever else is open in the launcher (sockets, files, other children's
  // pipes) stays out of the child, close-on-exec flag or not.
  posix_spawn_file_actions_addclosefrom_np(fa, 3);

  // Without these flags the mask and default set below would be ignored. A detached child also
  // gets a session of its own, away from the launcher's terminal.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (cmd.detached) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&setup.attr, flags);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The system lets no one change how these two signals are handled, so they are left out of the
  // set.
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  // Signals the launcher ignores (SIGPIPE) start at their defaults in the child.
  posix_spawnattr_setsigdefault(&setup.attr, &all);

  std::string path = program_path(cmd.program);
  std::vector<std::string> argv_s;
  argv_s.reserve(cmd.args.size() + 1);
  // argv[0] is the name as the caller gave it, not the absolute path.
  argv_s.push_back(cmd.program);
  for (auto& a : cmd.args) argv_s.push_back(a);
  auto env_s = build_env(cmd);
  auto argv = c_strings(argv_s);
  auto envp = c_strings(env_s);

  pid_t pid = -1;
  // glibc reports a failed exec as posix_spawn's result and reaps that child.
  int rc = path.find('/') == std::string::npos
               ? ::posix_spawnp(&pid, path.c_str(), fa, &setup.attr, argv.data(), envp.data())
               : ::posix_spawn(&pid, path.c_str(), fa, &setup.attr, argv.data(), envp.data());
  // The reason is in rc; posix_spawn does not report it through errno.
  if (rc != 0) return fail(start_error(cmd.program, rc));

  auto st = std::make_shared<ChildState>();
  st->pid = pid;
  st->pidfd = pidfd_open(pid);
  st->detached = cmd.detached;
  Child child;
  child.state_ = std::move(st);
  if (out_r.fd >= 0) child.out_.emplace(out_r.release());
  if (err_r.fd >= 0) child.err_.emplace(err_r.release());
  return child;  // the write ends close here, so EOF comes when the child ends
}

Child::Child(Child&&) noexcept = default;

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    // Takes over the old child, so that leaving this block treats it like any dropped handle:
    // killed unless detached, and reaped.
    Child dropped(std::move(*this));
    state_ = std::move(o.state_);
    out_ = std::move(o.out_);
    err_ = std::move(o.err_);
  }
  return *this;
}

Child::~Child() {
  if (!state_) return;
  {
    std::lock_guard lk(state_->mu);
    auto reaped = state_->try_reap_locked();
    // Already reaped, or impossible to wait for: either way no background task is needed.
    if (!reaped || *reaped) return;
    if (!state_->detached) {
      if (state_->pidfd >= 0)
        ::syscall(SYS_pidfd_send_signal, state_->pidfd, SIGKILL, nullptr, 0);
      else
        ::kill(state_->pid, SIGKILL);
    }
  }
  // The state is passed as a parameter, not captured: the lambda object is gone after this
  // statement, while parameters live in the coroutine's own frame.
  runtime::spawn_detached([](std::shared_ptr<ChildState> st) -> runtime::Task<void> {
    auto r = co_await wait_on(st);
    (void)r;
  }(state_));
}

int Child::pid() const { return state_ ? state_->pid : -1; }

std::optional<OutputPipe> Child::take_stdout() { return std::exchange(out_, std::nullopt); }
std::optional<OutputPipe> Child::take_stderr() { return std::exchange(err_, std::nullopt); }

// The task holds its own reference to the state, so it can still deliver the status after the
// handle is dropped.
runtime::Task<Result<ExitStatus>> Child::wait() const { return wait_on(state_); }

// A failed waitpid also gives nullopt, so no value does not prove that the child still runs.
std::optional<ExitStatus> Child::try_wait() const {
  std::lock_guard lk(state_->mu);
  auto r = state_->try_reap_locked();
  if (r && *r) return state_->status;
  return std::nullopt;
}

Result<ExitStatus> Child::wait_blocking() const {
  {
    std::lock_guard lk(state_->mu);
    if (state_->status) return *state_->status;
  }
  // The mutex is not held while this blocks, so try_wait() and kill() on other threads need not
  // wait for the exit.
  int ws = 0;
  pid_t r;
  do r = ::waitpid(state_->pid, &ws, 0);
  while (r < 0 && errno == EINTR);
  // Saved at once, before later calls can overwrite errno.
  int err = errno;
  std::lock_guard lk(state_->mu);
  if (r == state_->pid) state_->status = ExitStatus::from_wait_status(ws);
  if (state_->status) return *state_->status;  // reaped by another waiter meanwhile
  return fail(ChildState::fmt_errno("cannot wait for process " + std::to_string(state_->pid), err));
}

Result<void> Child::kill(int signal) const {
  std::lock_guard lk(state_->mu);
  if (state_->status) return {};
  // The pidfd names this very process even if its pid were reused.
  long rc = state_->pidfd >= 0 ? ::syscall(SYS_pidfd_send_signal, state_->pidfd, signal, nullptr, 0)
                               : ::kill(state_->pid, signal);
  // ESRCH means the process is already gone, which counts as success.
  if (rc != 0 && errno != ESRCH)
    return fail(ChildState::fmt_errno("cannot signal process " + std::to_string(state_->pid), errno));
  return {};
}

// Only stops the destructor from killing the child; the separate session is decided in spawn() by
// the command's own flag.
void Child::detach() {
  if (!state_) return;
  std::lock_guard lk(state_->mu);
  state_->detached = true;
}

}  // namespace platform::process
