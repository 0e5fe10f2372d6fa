/*
 * Runs a child to its end and collects both output streams, once with poll on the calling thread
 * and once as a task. Both pipes are read side by side, since a child blocked on a full stderr
 * pipe would never get to close stdout. The exit is awaited after the reading, and a failed wait
 * is reported ahead of a failed read.
 */
#include "platform/process/run.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/process/child.hpp"
#include "platform/process/line_reader.hpp"

namespace platform::process {
namespace {

// Appends what is readable on `fd`; false once the pipe reached its end.
bool drain_once(int fd, std::string& into, std::size_t limit, bool& truncated, int& error) {
  std::array<char, 8192> buf;
  ssize_t n;
  do n = ::read(fd, buf.data(), buf.size());
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    error = errno;
    return false;
  }
  if (n == 0) return false;
  // At the limit `keep` is 0, but the bytes are still taken from the pipe so that the child can go
  // on writing.
  std::size_t keep = std::min<std::size_t>(n, limit - std::min(limit, into.size()));
  into.append(buf.data(), keep);
  if (keep < static_cast<std::size_t>(n)) truncated = true;
  return true;
}

}  // namespace

Result<Output> run(Command cmd, std::size_t limit) {
  cmd.out = Stdio::Pipe;
  cmd.err = Stdio::Pipe;
  auto child = spawn(std::move(cmd));
  if (!child) return std::unexpected(child.error());
  auto out_pipe = child->take_stdout();
  auto err_pipe = child->take_stderr();
  Output result;
  int error = 0;
  std::array<pollfd, 2> fds{pollfd{out_pipe->fd(), POLLIN, 0}, pollfd{err_pipe->fd(), POLLIN, 0}};
  std::array<std::string*, 2> sinks{&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    int n = ::poll(fds.data(), fds.size(), -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // poll reports a hang-up or error even though only POLLIN was asked for; any event leads to
      // a read, which finds the end or the errno.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      if (!drain_once(fds[i].fd, *sinks[i], limit, result.truncated, error)) {
        // poll ignores entries with a negative fd, so the other stream keeps its index and its
        // sink.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  auto status = child->wait_blocking();
  if (!status) return std::unexpected(status.error());
  if (error) return fail(Error("cannot read process output", Error(std::strerror(error))));
  result.status = *status;
  return result;
}

runtime::Task<Result<Output>> run_async(Command cmd, std::size_t limit) {
  using namespace boost::asio::experimental::awaitable_operators;
  cmd.out = Stdio::Pipe;
  cmd.err = Stdio::Pipe;
  auto child = spawn(std::move(cmd));
  if (!child) co_return std::unexpected(child.error());
  auto out_pipe = std::move(*child->take_stdout());
  auto err_pipe = std::move(*child->take_stderr());
  // `&&` waits for both reads. A read error comes back as a value, not an exception, so it does
  // not cancel the other read.
  auto [out, err] = co_await (read_to_end(std::move(out_pipe), limit) && read_to_end(std::move(err_pipe), limit));
  auto status = co_await child->wait();
  if (!status) co_return std::unexpected(status.error());
  if (!out) co_return std::unexpected(out.error());
  if (!err) co_return std::unexpected(err.error());
  Output result;
  result.status = *status;
  result.out = std::move(out->bytes);
  result.err = std::move(err->bytes);
  result.truncated = out->truncated || err->truncated;
  co_return result;
}

}  // namespace platform::process
