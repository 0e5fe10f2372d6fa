// A scripted HTTP server on 127.0.0.1 for tests: plain or TLS, answers by
// method and path, and a log of every request it saw. Runs on its own
// io_context threads, so tests drive the client under test normally.
#pragma once

#include "fakes/test_ca.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fakes {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Reply {
  int status = 200;
  Fields headers = {};
  std::string body = {};
  // Used instead of `body` when set (large bodies shared between answers).
  std::shared_ptr<const std::string> shared_body = {};
  // Wait before sending the status line.
  std::chrono::milliseconds delay{0};
  // Send the body in pieces of drip_bytes with drip_interval between them.
  std::size_t drip_bytes = 0;
  std::chrono::milliseconds drip_interval{0};
  // While this holds true, the body waits before its next piece (a server
  // that stops sending mid-body until told to go on).
  std::shared_ptr<const std::atomic<bool>> paused = {};
  // Close the connection after this many body bytes (the Content-Length
  // still announces the whole body).
  std::optional<std::size_t> cut_after = {};
  // Close the connection without answering at all.
  bool drop = false;

  static Reply text(int status, std::string body) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
  }
  static Reply redirect(int status, std::string location) {
    Reply r;
    r.status = status;
    r.headers = {{"Location", std::move(location)}};
    return r;
  }
};

struct Seen {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;    // target without the query
  Fields headers;
  std::string body;

  std::optional<std::string> header(const std::string& name) const;
};

using Handler = std::function<Reply(const Seen&)>;

struct ServerOptions {
  bool tls = false;
  // Signs the server certificate; the shared test CA when null.
  const TestCa* ca = nullptr;
  // DNS names in the certificate besides localhost and the loopback addresses.
  std::vector<std::string> names = {"dir.example", "mirror.example", "files.example", "a.example",      "b.example",
                                    "c.example",   "d.example",      "host.example",  "backend.example"};
  int threads = 2;
  // The loopback port to listen on; 0 takes a free one.
  std::uint16_t port = 0;
  // The loopback address to listen on ("127.0.0.2", "::1"), so tests can
  // tell which address a request reached.
  std::string address = "127.0.0.1";
};

class FakeServer {
 public:
  explicit FakeServer(ServerOptions options = {});
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // Answers for a method ("*" for any) and an exact path (query ignored).
  // A later route for the same key replaces the earlier one. Unrouted
  // requests get 404.
  void route(std::string method, std::string path, Reply reply);
  void route(std::string method, std::string path, Handler handler);
  // Answers requests whose path starts with `prefix` and that no exact
  // route names; the longest matching prefix wins.
  void route_prefix(std::string method, std::string prefix, Handler handler);
  // Answers the replies in turn, the last one again once they run out (for
  // "fail twice, then succeed").
  void route_sequence(std::string method, std::string path, std::vector<Reply> replies);

  std::uint16_t port() const;
  bool tls() const;
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT" (the address it
  // listens on, IPv6 in brackets).
  std::string base() const;
  std::string url(const std::string& path) const;
  // A CURLOPT_CONNECT_TO entry sending HOST:PORT (default port of the
  // scheme when 0) to this server.
  std::string connect_to(const std::string& host, int port = 0) const;

  std::vector<Seen> requests() const;
  std::size_t count(const std::string& method, const std::string& path) const;
  void clear_log();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace fakes
