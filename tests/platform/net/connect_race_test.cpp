/*
 * Checks how a connection is raced over several addresses: the order they are tried in, the socket
 * budget, which address wins, and what a cancellation leaves behind. The connection tests run the
 * race coroutine against loopback listeners that accept, drop or refuse, and compare the Outcome
 * it returns. Extra attempts draw on a process-wide socket budget, so the cancellation test
 * compares its level before and after.
 */
#include "platform/net/connect_race.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "fakes/dropping_listener.hpp"

namespace platform::net {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::tcp;

tcp::endpoint at(const char* address, std::uint16_t port) {
  return tcp::endpoint(boost::asio::ip::make_address(address), port);
}

// A loopback listener that accepts (the kernel completes the handshake from
// its queue, so connections succeed without an accept call).
struct Listener {
  boost::asio::io_context ctx;
  // Port 0 lets the system pick a free port, which endpoint() then reads back. The context is
  // declared first because the acceptor is built from it and must be destroyed before it.
  tcp::acceptor acceptor{ctx, at("127.0.0.1", 0)};
  tcp::endpoint endpoint() const { return acceptor.local_endpoint(); }
};

// The listener closes on return, so nothing listens on the port any more and a connection to it is
// refused at once.
std::uint16_t closed_port() {
  Listener l;
  return l.endpoint().port();
}

struct Outcome {
  bool connected = false;
  std::string error;
  tcp::endpoint peer;
};

// Runs one connect_first and turns its result into plain values that outlive the socket. The
// socket lives in this coroutine's frame, because connect_first works on it by reference until it
// is awaited to the end.
runtime::Task<Outcome> race(Endpoints endpoints, std::chrono::milliseconds delay) {
  tcp::socket socket(co_await boost::asio::this_coro::executor);
  auto connecting = connect_first(socket, std::move(endpoints), delay);
  auto r = co_await std::move(connecting);
  Outcome out;
  out.connected = r.has_value();
  if (!r) out.error = r.error().message();
  boost::system::error_code ec;
  // The peer tells which address won. The overload with an error code is used so that a failing
  // query does not throw.
  if (out.connected) out.peer = socket.remote_endpoint(ec);
  co_return out;
}

TEST(InterleaveFamilies, AlternatesStartingWithTheFirstAddressFamily) {
  const auto a = at("127.0.0.1", 1), b = at("127.0.0.2", 1), x = at("::1", 1), y = at("::2", 1);
  struct Case {
    Endpoints in, out;
  };
  // Order within a family is kept, and what is left of the longer family follows at the end. For
  // {a, x, y, b} the first family gives a, b and the other x, y, which makes a, x, b, y.
  const Case cases[] = {
      {{}, {}}, {{a, b}, {a, b}}, {{x, y, a, b}, {x, a, y, b}}, {{a, b, x}, {a, x, b}}, {{a, x, y, b}, {a, x, b, y}},
  };
  for (const auto& c : cases) EXPECT_EQ(interleave_families(c.in), c.out);
}

TEST(SocketBudget, LeavesAShareOfTheOpenFileLimitToTheRest) {
  // The larger limits each keep 256 descriptors back, as in 1024 - 256 = 768. A limit of 20 is too
  // small for that subtraction and still yields 16.
  const std::pair<std::size_t, std::size_t> cases[] = {
      {1024, 768}, {4096, 3840}, {1u << 20, (1u << 20) - 256}, {20, 16}};
  for (auto [soft, budget] : cases) EXPECT_EQ(socket_budget_for(soft), budget) << soft;
  EXPECT_GE(socket_budget().available() + socket_budget().waiting(), 1u);
}

// The next address is tried one delay after the last attempt started, or at
// once when an attempt fails; the first that connects wins.
TEST(ConnectFirst, ConnectsToTheFirstAddressThatAnswers) {
  Listener good, also_good;
  fakes::DroppingListener dropping, dropping_too;
  const auto refused = at("127.0.0.1", closed_port());
  struct Case {
    const char* name;
    Endpoints endpoints;
    tcp::endpoint winner;
  };
  // With a delay of 100 ms and two silent addresses, the third starts after about 200 ms. In the
  // last case the first handshake finishes well within the delay, so the second address does not
  // get its turn.
  const Case cases[] = {
      {"one address", {good.endpoint()}, good.endpoint()},
      {"first drops SYNs", {dropping.endpoint(), good.endpoint()}, good.endpoint()},
      {"two drop SYNs", {dropping.endpoint(), dropping_too.endpoint(), good.endpoint()}, good.endpoint()},
      {"first refused", {refused, good.endpoint()}, good.endpoint()},
      {"both answer: the first wins", {good.endpoint(), also_good.endpoint()}, good.endpoint()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = runtime::block_on(race(c.endpoints, 100ms));
    ASSERT_TRUE(out.connected) << out.error;
    EXPECT_EQ(out.peer, c.winner);
  }
  // An empty list must end in an error with a text, just like a list in which all addresses
  // refuse.
  for (Endpoints none : {Endpoints{}, Endpoints{refused}, Endpoints{refused, refused}}) {
    auto out = runtime::block_on(race(none, 100ms));
    EXPECT_FALSE(out.connected);
    EXPECT_FALSE(out.error.empty());
  }
}

// A terminal cancellation ends every pending attempt at once.
TEST(ConnectFirst, ACancellationEndsEveryAttempt) {
  fakes::DroppingListener a, b;
  for (Endpoints endpoints : {Endpoints{a.endpoint()}, Endpoints{a.endpoint(), b.endpoint()}}) {
    const std::size_t free_before = socket_budget().available();
    // A cancellation signal is not thread-safe, so the race runs on this strand and the emit is
    // posted to the same one.
    auto strand = runtime::task_strand();
    boost::asio::cancellation_signal signal;
    std::promise<Outcome> done;
    boost::asio::co_spawn(strand, race(endpoints, 50ms),
                          boost::asio::bind_cancellation_slot(
                              signal.slot(), [&](std::exception_ptr, Outcome o) { done.set_value(std::move(o)); }));
    // Long enough for the 50 ms delay to pass, so with two endpoints both attempts are pending
    // when the signal comes.
    std::this_thread::sleep_for(300ms);
    // Coroutines started by co_spawn react to terminal cancellation by default, so no other type
    // would do here.
    boost::asio::post(strand, [&] { signal.emit(boost::asio::cancellation_type::terminal); });
    auto f = done.get_future();
    // The kernel would retry the SYNs for minutes.
    ASSERT_EQ(f.wait_for(20s), std::future_status::ready);
    auto out = f.get();
    EXPECT_FALSE(out.connected);
    EXPECT_EQ(out.error, "connect cancelled");
    EXPECT_EQ(socket_budget().available(), free_before);  // the extra attempts gave their sockets back
  }
}

}  // namespace
}  // namespace platform::net
