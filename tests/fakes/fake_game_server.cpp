/*
 * Plays the server side of a status exchange, with one coroutine for each accepted connection. A
 * session copies the script, reads two frames, sends the scripted status and then follows the
 * chosen ending, recording the bytes it takes in as it goes. Script and log are shared between the
 * I/O threads and the test, so both are reached under one mutex once the threads run.
 */
#include "fakes/fake_game_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <mutex>
#include <thread>

namespace fakes {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using asio::use_awaitable;

// Seven bits go out at a time, lowest first, with the high bit set while more follow: 300 becomes
// AC 02. The loop tests at its end so that 0 still gives one byte.
std::string game_varint(std::uint32_t value) {
  std::string out;
  do {
    char byte = static_cast<char>(value & 0x7F);
    value >>= 7;
    if (value) byte = static_cast<char>(byte | 0x80);
    out.push_back(byte);
  } while (value);
  return out;
}

std::string game_frame(const std::string& packet) {
  return game_varint(static_cast<std::uint32_t>(packet.size())) + packet;
}

// The inner length covers the JSON alone, while the frame length also counts the id and
// after_json. For "{}" with id 0 the bytes are 04 00 02 7B 7D.
std::string status_frame(const std::string& json, std::uint32_t packet_id, const std::string& after_json) {
  return game_frame(game_varint(packet_id) + game_varint(static_cast<std::uint32_t>(json.size())) + json + after_json);
}

struct FakeGameServer::Impl {
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::vector<std::thread> threads;
  mutable std::mutex mu;
  GameScript script;
  std::vector<GameConnection> log;

  // Takes an index, not a reference, because another session's emplace_back may move the log's
  // entries.
  void record(std::size_t index, bool request, const char* data, std::size_t n) {
    std::lock_guard lock(mu);
    (request ? log[index].request : log[index].rest).append(data, n);
  }

  static asio::awaitable<void> sleep(std::chrono::milliseconds d) {
    if (d.count() <= 0) co_return;
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(use_awaitable);
  }

  // What the peer sent, read in as large pieces as arrive and handed out in
  // the pieces the exchange asks for, so that bytes are recorded against the
  // frame they belong to however the peer split its writes.
  struct Reader {
    explicit Reader(tcp::socket& socket) : s(socket) {}
    tcp::socket& s;
    char buf[4096];
    std::size_t start = 0, end = 0;

    // At least one byte (up to `max`) into `out`; false when the peer closed.
    asio::awaitable<bool> some(std::string& out, std::size_t max) {
      // The socket is read again once the buffer is used up, so a ping that arrived together with
      // the status request stays here for the next frame.
      if (start == end) {
        auto [ec, n] = co_await s.async_read_some(asio::buffer(buf), asio::as_tuple(use_awaitable));
        if (ec || n == 0) co_return false;
        start = 0;
        end = n;
      }
      std::size_t n = std::min(max, end - start);
      out.append(buf + start, n);
      start += n;
      co_return true;
    }
  };

  // One frame: the VarInt length, then the body. False when the peer closed
  // or sent a length that is no VarInt.
  asio::awaitable<bool> read_frame(Reader& r, std::size_t index, bool request, std::string* frame) {
    std::string got;
    std::uint32_t length = 0;
    for (int i = 0;; ++i) {
      std::string byte;
      bool ok = co_await r.some(byte, 1);
      if (!ok) {
        record(index, request, got.data(), got.size());
        co_return false;
      }
      got += byte;
      // AC 02 decodes as 44 + (2 << 7) = 300.
      length |= std::uint32_t(byte[0] & 0x7F) << (7 * i);
      if (!(byte[0] & 0x80)) break;
      // A fifth byte that still has its high bit set ends the frame as malformed, after recording
      // what was read.
      if (i == 4) {
        record(index, request, got.data(), got.size());
        co_return false;
      }
    }
    // Counts the length bytes too, since got already holds them; a zero length therefore skips the
    // body loop and succeeds.
    const std::size_t whole = got.size() + length;
    bool ok = true;
    while (ok && got.size() < whole) ok = co_await r.some(got, whole - got.size());
    // Recorded before the result is returned, so a frame cut short by the peer still shows up in
    // the log.
    record(index, request, got.data(), got.size());
    if (frame) frame->append(got);
    co_return ok;
  }

  // Records whatever else arrives, until the peer closes.
  asio::awaitable<void> drain(Reader& r, std::size_t index, bool request) {
    for (;;) {
      std::string got;
      if (!co_await r.some(got, sizeof r.buf)) co_return;
      record(index, request, got.data(), got.size());
    }
  }

  asio::awaitable<void> session(tcp::socket s) {
    GameScript sc;
    std::size_t index = 0;
    {
      // Copying the script and claiming the log slot under one lock means a later script() call
      // leaves this connection's answers alone.
      std::lock_guard lock(mu);
      sc = script;
      index = log.size();
      log.emplace_back();
    }
    Reader reader(s);
    bool ok = co_await read_frame(reader, index, true, nullptr);
    if (ok) ok = co_await read_frame(reader, index, true, nullptr);
    if (!ok || !sc.status) {
      // After a broken frame the remaining bytes still count as request; with two good frames and
      // no scripted status they go to rest.
      co_await drain(reader, index, !ok);
      co_return;
    }
    co_await sleep(sc.status_delay);
    if (sc.trickle.count() > 0) {
      for (char c : *sc.status) {
        auto [ec, n] = co_await asio::async_write(s, asio::buffer(&c, 1), asio::as_tuple(use_awaitable));
        if (ec) co_return;
        co_await sleep(sc.trickle);
      }
    } else {
      auto [ec, n] = co_await asio::async_write(s, asio::buffer(*sc.status), asio::as_tuple(use_awaitable));
      if (ec) co_return;
    }
    if (sc.after == GameScript::AfterStatus::close) {
      boost::system::error_code ignored;
      s.shutdown(tcp::socket::shutdown_both, ignored);
      s.close(ignored);
      co_return;
    }
    if (sc.after == GameScript::AfterStatus::pong) {
      std::string ping;
      if (co_await read_frame(reader, index, false, &ping)) {
        co_await sleep(sc.pong_delay);
        // The ping was captured with its length prefix, so echoing it unchanged sends back a
        // complete frame.
        const std::string pong = sc.pong ? *sc.pong : ping;
        auto [ec, n] = co_await asio::async_write(s, asio::buffer(pong), asio::as_tuple(use_awaitable));
        if (ec) co_return;
      }
    }
    // Reading on keeps the socket open until the peer closes, which is what makes the silence
    // ending silent rather than a disconnect.
    co_await drain(reader, index, false);
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, s] = co_await acceptor.async_accept(asio::as_tuple(use_awaitable));
      if (ec) co_return;
      asio::co_spawn(ioc, session(std::move(s)), asio::detached);
    }
  }
};

// Port 0 lets the system choose a free port. The socket is listening before the constructor
// returns, so port() can be used and clients can connect straight away.
FakeGameServer::FakeGameServer(GameScript script, std::string address, int threads) : impl_(std::make_shared<Impl>()) {
  impl_->script = std::move(script);
  tcp::endpoint ep(asio::ip::make_address(address), 0);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen(asio::socket_base::max_listen_connections);
  asio::co_spawn(impl_->ioc, impl_->accept_loop(), asio::detached);
  for (int i = 0; i < std::max(1, threads); ++i) impl_->threads.emplace_back([impl = impl_.get()] { impl->ioc.run(); });
}

// Stopping the context makes run() return even with sessions still waiting. The joins must follow
// before Impl goes, because the threads hold a plain pointer to it.
FakeGameServer::~FakeGameServer() {
  impl_->ioc.stop();
  for (auto& t : impl_->threads) t.join();
}

void FakeGameServer::script(GameScript script) {
  std::lock_guard lock(impl_->mu);
  impl_->script = std::move(script);
}

std::uint16_t FakeGameServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::vector<GameConnection> FakeGameServer::connections() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}

}  // namespace fakes
