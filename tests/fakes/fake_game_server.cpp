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

std::string status_frame(const std::string& json, std::uint32_t packet_id, const std::string& after_json) {
  return game_frame(game_varint(packet_id) + game_varint(static_cast<std::uint32_t>(json.size())) + json +
                    after_json);
}

struct FakeGameServer::Impl {
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::vector<std::thread> threads;
  mutable std::mutex mu;
  GameScript script;
  std::vector<GameConnection> log;

  void record(std::size_t index, bool request, const char* data, std::size_t n) {
    std::lock_guard lock(mu);
    (request ? log[index].request : log[index].rest).append(data, n);
  }

  static asio::awaitable<void> sleep(std::chrono::milliseconds d) {
    if (d.count() <= 0) co_return;
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(use_awaitable);
  }

  // One frame as it arrives: the VarInt length byte by byte, then the body.
  // False when the peer closed or sent a length that is no VarInt.
  asio::awaitable<bool> read_frame(tcp::socket& s, std::size_t index, bool request, std::string* frame) {
    std::uint32_t length = 0;
    for (int i = 0;; ++i) {
      char byte = 0;
      auto [ec, n] = co_await asio::async_read(s, asio::buffer(&byte, 1), asio::as_tuple(use_awaitable));
      if (ec || n != 1) co_return false;
      record(index, request, &byte, 1);
      if (frame) frame->push_back(byte);
      length |= std::uint32_t(byte & 0x7F) << (7 * i);
      if (!(byte & 0x80)) break;
      if (i == 4) co_return false;
    }
    std::string body(length, '\0');
    auto [ec, n] = co_await asio::async_read(s, asio::buffer(body), asio::as_tuple(use_awaitable));
    record(index, request, body.data(), n);
    if (frame) frame->append(body, 0, n);
    co_return !ec && n == length;
  }

  // Records whatever else arrives, until the peer closes.
  asio::awaitable<void> drain(tcp::socket& s, std::size_t index, bool request) {
    char buf[4096];
    for (;;) {
      auto [ec, n] = co_await s.async_read_some(asio::buffer(buf), asio::as_tuple(use_awaitable));
      if (ec) co_return;
      record(index, request, buf, n);
    }
  }

  asio::awaitable<void> session(tcp::socket s) {
    GameScript sc;
    std::size_t index = 0;
    {
      std::lock_guard lock(mu);
      sc = script;
      index = log.size();
      log.emplace_back();
    }
    bool ok = co_await read_frame(s, index, true, nullptr);
    if (ok) ok = co_await read_frame(s, index, true, nullptr);
    if (!ok || !sc.status) {
      co_await drain(s, index, !ok);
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
      if (co_await read_frame(s, index, false, &ping)) {
        co_await sleep(sc.pong_delay);
        const std::string pong = sc.pong ? *sc.pong : ping;
        auto [ec, n] = co_await asio::async_write(s, asio::buffer(pong), asio::as_tuple(use_awaitable));
        if (ec) co_return;
      }
    }
    co_await drain(s, index, false);
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, s] = co_await acceptor.async_accept(asio::as_tuple(use_awaitable));
      if (ec) co_return;
      asio::co_spawn(ioc, session(std::move(s)), asio::detached);
    }
  }
};

FakeGameServer::FakeGameServer(GameScript script, std::string address, int threads)
    : impl_(std::make_shared<Impl>()) {
  impl_->script = std::move(script);
  tcp::endpoint ep(asio::ip::make_address(address), 0);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen(asio::socket_base::max_listen_connections);
  asio::co_spawn(impl_->ioc, impl_->accept_loop(), asio::detached);
  for (int i = 0; i < std::max(1, threads); ++i) impl_->threads.emplace_back([impl = impl_.get()] { impl->ioc.run(); });
}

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
