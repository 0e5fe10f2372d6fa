// The status reply side on arbitrary bytes, as a server would send them: the
// status frame, then the pong. Whatever parses must give a record whose JSON
// reads back; nothing may crash or read past the input.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "host/status_ping.hpp"
#include "platform/json/json.hpp"

namespace {

using namespace tarnavel::host;

platform::runtime::Task<void> run(std::span<const std::uint8_t> input) {
  MemorySource source(input);
  ReadLimits limits;
  auto read = read_status(source, limits);
  auto doc = co_await std::move(read);
  if (!doc) co_return;
  auto pong = read_pong(source, limits);
  auto done = co_await std::move(pong);
  if (!done) co_return;
  std::string out = serialize_server_status(status_record(std::move(*doc), 1));
  auto back = platform::json::parse(out);
  if (!back || platform::json::write(*back) != out) std::abort();
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the fuzzing engine calls it by this name
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static boost::asio::io_context ctx;
  std::span<const std::uint8_t> input(data, size);
  boost::asio::co_spawn(ctx, run(input), boost::asio::detached);
  ctx.run();
  ctx.restart();
  // The frame decoder on its own, as if the bytes were a whole frame body.
  auto doc = status_from_frame(input);
  if (doc) (void)serialize_server_status(status_record(std::move(*doc), 0));
  // The record's decoder accepts exactly the documents a full parse accepts.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (status_document(text).has_value() != platform::json::parse(text).has_value()) std::abort();
  return 0;
}
