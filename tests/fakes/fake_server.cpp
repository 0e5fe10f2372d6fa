/*
 * Accepts connections on background threads and serves HTTP/1.1 requests on them until one side
 * ends the connection. Each parsed request is logged and matched to a handler, and the Reply it
 * returns steers how the answer is written: delayed, dripped, paused, cut short or dropped. Plain
 * and TLS connections run through the same serving code. Routes and log are shared with the test
 * thread under one mutex, so routes can change while the server runs.
 */
#include "fakes/fake_server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <map>
#include <mutex>
#include <thread>

#include "platform/text/case.hpp"

namespace fakes {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using asio::use_awaitable;

// Names compare without regard to ASCII case, and the first of several equal headers wins.
std::optional<std::string> Seen::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (platform::text::iequals_ascii(k, name)) return v;
  return std::nullopt;
}

struct FakeServer::Impl : std::enable_shared_from_this<FakeServer::Impl> {
  ServerOptions options;
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  // Filled in for TLS servers alone; session() tests it to decide whether to do a handshake.
  std::optional<asio::ssl::context> ssl;
  std::vector<std::thread> threads;

  mutable std::mutex mu;
  std::map<std::pair<std::string, std::string>, Handler> routes;
  // (method, path prefix) -> handler, for paths no exact route names.
  std::map<std::pair<std::string, std::string>, Handler> prefix_routes;
  std::vector<Seen> log;

  // The handler of the longest prefix of `path` routed for `method` or "*".
  Handler by_prefix(const Seen& seen) const {
    const Handler* best = nullptr;
    std::size_t best_size = 0;
    for (const auto& [key, handler] : prefix_routes) {
      if ((key.first == seen.method || key.first == "*") && seen.path.starts_with(key.second) &&
          (!best || key.second.size() > best_size)) {
        best = &handler;
        best_size = key.second.size();
      }
    }
    // Returns a copy, so the handler stays usable after the lock is released even if its route is
    // replaced; an empty one leads to the 404.
    return best ? *best : Handler();
  }

  Reply answer(const Seen& seen) {
    Handler h;
    {
      // The lock ends before the handler runs, so a handler may itself call route() or requests()
      // without deadlock. Logging comes first, so requests that end in a 404 or a drop are logged
      // too.
      std::lock_guard lock(mu);
      log.push_back(seen);
      // An exact method beats "*", and both beat a prefix route.
      auto it = routes.find({seen.method, seen.path});
      if (it == routes.end()) it = routes.find({"*", seen.path});
      if (it != routes.end())
        h = it->second;
      else
        h = by_prefix(seen);
    }
    if (!h) return Reply::text(404, "no route for " + seen.method + " " + seen.path);
    return h(seen);
  }

  asio::awaitable<void> sleep(std::chrono::milliseconds d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(use_awaitable);
  }

  template <class Stream>
  asio::awaitable<void> serve(Stream& stream) {
    // Lives outside the loop because a read may take in the start of the next request, which must
    // be kept for the next round.
    beast::flat_buffer buf;
    for (;;) {
      bhttp::request_parser<bhttp::string_body> parser;
      // Raises Beast's default limits, to 4 GiB for the body and 1 MiB for the header, so that
      // large uploads get through to the log.
      parser.body_limit(std::uint64_t(1) << 32);
      parser.header_limit(1 << 20);
      co_await bhttp::async_read(stream, buf, parser, use_awaitable);
      auto& req = parser.get();
      Seen seen;
      seen.method = std::string(req.method_string());
      seen.target = std::string(req.target());
      // Without a '?' find gives npos and substr keeps the whole target.
      seen.path = seen.target.substr(0, seen.target.find('?'));
      for (const auto& f : req) seen.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
      seen.body = std::move(req.body());
      bool keep_alive = req.keep_alive();
      bool head = req.method() == bhttp::verb::head;

      Reply r = answer(seen);
      if (r.delay.count() > 0) co_await sleep(r.delay);
      // Checked after the delay, so a reply with both set holds the connection open for that time
      // and then closes it with nothing written.
      if (r.drop) co_return;
      const std::string& body = r.shared_body ? *r.shared_body : r.body;
      std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " +
                        std::string(bhttp::obsolete_reason(static_cast<bhttp::status>(r.status))) + "\r\n";
      // A scripted Content-Length replaces the computed one, so a test can announce a size that
      // differs from the body.
      bool has_length = false;
      for (const auto& [k, v] : r.headers) {
        out += k + ": " + v + "\r\n";
        if (platform::text::iequals_ascii(k, "Content-Length")) has_length = true;
      }
      if (!has_length) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
      if (!keep_alive) out += "Connection: close\r\n";
      out += "\r\n";
      co_await asio::async_write(stream, asio::buffer(out), use_awaitable);
      // An answer to HEAD keeps the length header but must carry no body, or the client would read
      // those bytes as the next answer.
      if (!head) {
        std::size_t limit = r.cut_after ? std::min(*r.cut_after, body.size()) : body.size();
        // With a 10-byte body, cut_after 7 and drip_bytes 3, the pieces are 3, 3 and 1 bytes.
        // Without dripping the step is the whole limit, sent in one write; a limit of 0 skips the
        // loop.
        std::size_t step = r.drip_bytes ? r.drip_bytes : limit;
        for (std::size_t off = 0; off < limit;) {
          std::size_t n = std::min(step, limit - off);
          while (r.paused && r.paused->load()) co_await sleep(std::chrono::milliseconds(20));
          co_await asio::async_write(stream, asio::buffer(body.data() + off, n), use_awaitable);
          off += n;
          if (r.drip_bytes && off < limit && r.drip_interval.count() > 0) co_await sleep(r.drip_interval);
        }
        if (r.cut_after) co_return;
      }
      if (!keep_alive) co_return;
    }
  }

  asio::awaitable<void> session(tcp::socket sock) {
    // Turns off Nagle's algorithm, so small dripped pieces are not held back to be merged.
    sock.set_option(tcp::no_delay(true));
    try {
      if (ssl) {
        asio::ssl::stream<tcp::socket> s(std::move(sock), *ssl);
        co_await s.async_handshake(asio::ssl::stream_base::server, use_awaitable);
        co_await serve(s);
        boost::system::error_code ec;
        s.lowest_layer().shutdown(tcp::socket::shutdown_both, ec);
      } else {
        co_await serve(sock);
        boost::system::error_code ec;
        sock.shutdown(tcp::socket::shutdown_both, ec);
      }
    } catch (const std::exception&) {
      // The peer went away or spoke nonsense: drop the connection.
    }
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      tcp::socket s = co_await acceptor.async_accept(use_awaitable);
      asio::co_spawn(ioc, session(std::move(s)), asio::detached);
    }
  }
};

FakeServer::FakeServer(ServerOptions options) : impl_(std::make_shared<Impl>()) {
  impl_->options = std::move(options);
  if (impl_->options.tls) {
    // The certificate must be issued and loaded before accepting starts, as sessions build their
    // TLS streams from this context.
    const TestCa& ca = impl_->options.ca ? *impl_->options.ca : TestCa::shared();
    ServerCert cert = ca.issue(impl_->options.names);
    impl_->ssl.emplace(asio::ssl::context::tls_server);
    impl_->ssl->use_certificate_chain(asio::buffer(cert.cert_pem));
    impl_->ssl->use_private_key(asio::buffer(cert.key_pem), asio::ssl::context::pem);
  }
  tcp::endpoint ep(asio::ip::make_address(impl_->options.address), impl_->options.port);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen(asio::socket_base::max_listen_connections);
  asio::co_spawn(impl_->ioc, impl_->accept_loop(), asio::detached);
  // At least one thread runs, even if the options ask for none.
  for (int i = 0; i < std::max(1, impl_->options.threads); ++i)
    impl_->threads.emplace_back([impl = impl_.get()] { impl->ioc.run(); });
}

FakeServer::~FakeServer() {
  // Ends run() without waiting for open connections; the threads use a plain pointer to Impl, so
  // they are joined before it can go.
  impl_->ioc.stop();
  for (auto& t : impl_->threads) t.join();
}

void FakeServer::route(std::string method, std::string path, Reply reply) {
  route(std::move(method), std::move(path), Handler([reply](const Seen&) { return reply; }));
}

void FakeServer::route(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->routes[{std::move(method), std::move(path)}] = std::move(handler);
}

void FakeServer::route_prefix(std::string method, std::string prefix, Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->prefix_routes[{std::move(method), std::move(prefix)}] = std::move(handler);
}

void FakeServer::route_sequence(std::string method, std::string path, std::vector<Reply> replies) {
  // answer() copies the handler for each request, so the counter and its mutex sit behind a shared
  // pointer that the copies have in common. Replies 500, 500, 200 answer in that order, then 200
  // again; the list must not be empty.
  auto state = std::make_shared<std::pair<std::mutex, std::size_t>>();
  auto shared = std::make_shared<const std::vector<Reply>>(std::move(replies));
  route(std::move(method), std::move(path), Handler([state, shared](const Seen&) {
          std::lock_guard lock(state->first);
          std::size_t i = std::min(state->second++, shared->size() - 1);
          return (*shared)[i];
        }));
}

std::uint16_t FakeServer::port() const { return impl_->acceptor.local_endpoint().port(); }
bool FakeServer::tls() const { return impl_->options.tls; }

std::string FakeServer::base() const {
  const std::string& a = impl_->options.address;
  // A colon marks an IPv6 address, which needs brackets to keep it apart from the port.
  const std::string host = a.find(':') == std::string::npos ? a : "[" + a + "]";
  return std::string(tls() ? "https" : "http") + "://" + host + ":" + std::to_string(port());
}

std::string FakeServer::url(const std::string& path) const { return base() + path; }

std::string FakeServer::connect_to(const std::string& host, int port) const {
  if (port == 0) port = tls() ? 443 : 80;
  const std::string& a = impl_->options.address;
  const std::string to = a.find(':') == std::string::npos ? a : "[" + a + "]";
  return host + ":" + std::to_string(port) + ":" + to + ":" + std::to_string(this->port());
}

std::vector<Seen> FakeServer::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}

// Compares the path without its query, so /servers?x=1 counts as /servers; "*" is no wildcard
// here.
std::size_t FakeServer::count(const std::string& method, const std::string& path) const {
  std::lock_guard lock(impl_->mu);
  std::size_t n = 0;
  for (const auto& s : impl_->log)
    if (s.method == method && s.path == path) ++n;
  return n;
}

void FakeServer::clear_log() {
  std::lock_guard lock(impl_->mu);
  impl_->log.clear();
}

}  // namespace fakes
