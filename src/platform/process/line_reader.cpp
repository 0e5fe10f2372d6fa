/*
 * Reads a child's output pipe through Asio, either line by line or whole up to a limit. On the
 * line path a chunk is read, the splitter cuts it into `scratch`, and the results move to `ready`,
 * from which each call takes one line. Calls share that buffer and queue, so one must finish
 * before the next starts.
 */
#include "platform/process/line_reader.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <deque>
#include <vector>

namespace platform::process {

namespace {
constexpr std::size_t kReadChunk = 8192;
}

struct LineReader::Impl {
  Impl(OutputPipe pipe, std::size_t max_line) : sd(runtime::io(), pipe.release()), splitter(max_line) {}
  boost::asio::posix::stream_descriptor sd;
  LineSplitter splitter;
  std::deque<Line> ready;
  std::vector<Line> scratch;
  bool eof = false;
  std::array<char, kReadChunk> buf{};
};

LineReader::LineReader(OutputPipe pipe, std::size_t max_line)
    : impl_(std::make_shared<Impl>(std::move(pipe), max_line)) {}

namespace {

// Taking the shared_ptr by value keeps the descriptor and buffer alive while a read is suspended,
// even if the LineReader is gone.
runtime::Task<Result<std::optional<Line>>> next_line(std::shared_ptr<LineReader::Impl> r) {
  // One read may complete several lines or none, so reading goes on until a line is queued or the
  // stream ends.
  while (r->ready.empty() && !r->eof) {
    auto [ec, n] = co_await r->sd.async_read_some(boost::asio::buffer(r->buf),
                                                  boost::asio::as_tuple(boost::asio::use_awaitable));
    r->scratch.clear();
    if (ec == boost::asio::error::eof) {
      // The unterminated rest may still yield a line, so the queue is served before the end is
      // reported.
      r->splitter.finish(r->scratch);
      r->eof = true;
      r->sd.close();
    } else if (ec) {
      if (ec == boost::asio::error::operation_aborted) throw boost::system::system_error(ec);
      co_return fail("cannot read process output: " + ec.message());
    } else {
      r->splitter.feed(std::string_view(r->buf.data(), n), r->scratch);
    }
    for (auto& l : r->scratch) r->ready.push_back(std::move(l));
  }
  if (r->ready.empty()) co_return std::optional<Line>{};
  std::optional<Line> line(std::move(r->ready.front()));
  r->ready.pop_front();
  co_return line;
}

}  // namespace

runtime::Task<Result<std::optional<Line>>> LineReader::next() const { return next_line(impl_); }

runtime::Task<Result<PipeText>> read_to_end(OutputPipe pipe, std::size_t limit) {
  boost::asio::posix::stream_descriptor sd(runtime::io(), pipe.release());
  PipeText text;
  std::array<char, kReadChunk> buf{};
  for (;;) {
    auto [ec, n] = co_await sd.async_read_some(boost::asio::buffer(buf),
                                               boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec == boost::asio::error::eof) break;
    if (ec == boost::asio::error::operation_aborted) throw boost::system::system_error(ec);
    if (ec) co_return fail("cannot read process output: " + ec.message());
    // The inner min keeps the subtraction from wrapping. With limit 10 and 8 bytes held, a read of
    // 5 keeps 2.
    std::size_t keep = std::min(n, limit - std::min(limit, text.bytes.size()));
    text.bytes.append(buf.data(), keep);
    if (keep < n) text.truncated = true;
  }
  co_return text;
}

}  // namespace platform::process
