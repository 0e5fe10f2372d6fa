/*
 * Checks how a failed HTTP request becomes the text a user reads, first from hand-built error
 * chains and then from real transfers on loopback. A RequestError detail on the error selects a
 * base phrase, and the innermost cause, when there is one, follows it in brackets.
 * download_error_from then sorts the failure: one made by status_error stays an Http value with
 * its own message, while the transfer failures tried here become a Connection that keeps the URL
 * and that phrase. The loopback test needs its servers and the bound socket alive until the last
 * request is done.
 */
#include "corvane/net/network_error.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_server.hpp"
#include "platform/http/client.hpp"
#include "platform/http/message.hpp"
#include "platform/runtime/runtime.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using corvane::net::describe_network_error;
using corvane::net::download_error_from;
using corvane::net::DownloadError;
using platform::Error;
using platform::http::ErrorKind;
using platform::http::RequestError;

// The result has no cause beneath it, so describing it gives the bare phrase: its own message,
// "request failed", appears in none of the expected texts. Nested inside another error, its
// message becomes the innermost one, as "slow" does below.
Error kind_error(ErrorKind k, std::string msg = "request failed") {
  return Error(std::move(msg)).with_detail(RequestError{k, "u"});
}

// Brackets hold the innermost message alone: from outer, middle and deepest, the first two are
// dropped.
TEST(DescribeNetworkError, BaseTextAndDeepestCause) {
  Error three_deep =
      Error("outer", Error("middle", Error("deepest"))).with_detail(RequestError{ErrorKind::timeout, "u"});
  // Resolve, connect and tls share one phrase, and an error with no RequestError at all reads the
  // same as a transport failure.
  const std::vector<std::pair<Error, std::string>> cases = {
      {kind_error(ErrorKind::timeout), "connection timed out"},
      {kind_error(ErrorKind::resolve), "could not establish connection"},
      {kind_error(ErrorKind::connect), "could not establish connection"},
      {kind_error(ErrorKind::tls), "could not establish connection"},
      {kind_error(ErrorKind::invalid_request), "request could not be sent"},
      {kind_error(ErrorKind::transport), "network error"},
      {Error("plain"), "network error"},
      {three_deep, "connection timed out (deepest)"},
      // A time-out anywhere in the chain wins over connecting.
      {Error("lookup", kind_error(ErrorKind::timeout, "slow")).with_detail(RequestError{ErrorKind::resolve, "u"}),
       "connection timed out (slow)"},
      {Error("resolve failed", Error("Name or service not known")).with_detail(RequestError{ErrorKind::resolve, "u"}),
       "could not establish connection (Name or service not known)"},
  };
  for (const auto& [e, want] : cases) EXPECT_EQ(describe_network_error(e), want);
}

TEST(DownloadErrorFrom, StatusFailuresStayHttp) {
  auto status = corvane::net::status_error("http://h/x", 404);
  EXPECT_EQ(status.message(), "HTTP status 404 Not Found for URL http://h/x");
  auto d = download_error_from("http://h/x", status);
  auto* http = std::get_if<DownloadError::Http>(&d.value);
  // get_if gives null when the variant holds another alternative, so the assertion has to end the
  // test before the pointer is used.
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(http->error.message(), status.message());

  auto t = download_error_from("u", kind_error(ErrorKind::timeout));
  auto* conn = std::get_if<DownloadError::Connection>(&t.value);
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(conn->url, "u");
  EXPECT_TRUE(conn->detail.starts_with("connection timed out"));
  // These brackets are display()'s own, put around the detail. A detail that names a cause brings
  // a second pair inside them, as the loopback cases below expect.
  EXPECT_EQ(t.display(), "could not reach u (connection timed out)");
}

// Failures of real transfers on loopback: the detail names the reason, not
// only the stage at which the transfer failed.
TEST(DownloadErrorFrom, RealFailuresSayWhy) {
  using fakes::FakeServer;
  using fakes::Reply;
  // This server's certificate comes from a different authority than the shared one handed to the
  // client below, so verification fails.
  auto stranger = fakes::TestCa::generate("Intercepting Proxy");
  FakeServer untrusted{fakes::ServerOptions{.tls = true, .ca = stranger.get()}};
  untrusted.route("GET", "/x", Reply::text(200, "hello"));
  FakeServer plain;
  Reply cut = Reply::text(200, std::string(1000, 'b'));
  // The body is 1000 bytes but the connection ends after 10, so the transfer fails after the reply
  // has begun rather than while connecting.
  cut.cut_after = 10;
  plain.route("GET", "/cut", cut);

  // A bound socket that never listens: connecting to it is refused.
  int closed = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(closed, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in addr is still zero, so the system picks a free one and getsockname reads it back.
  // The socket stays bound until the end of the test, which keeps another process from listening
  // on that port in the meantime.
  ASSERT_EQ(::bind(closed, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(closed, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";

  platform::http::ClientOptions options;
  options.test.extra_ca_pem = fakes::TestCa::shared().cert_pem();
  auto client = platform::http::Client::create(std::move(options));
  ASSERT_TRUE(client);

  // The expected texts are prefixes: the certificate and cut-off cases stop before the part of the
  // reason that depends on the library's wording or on byte counts.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {untrusted.url("/x"), "could not establish connection (SSL certificate problem: "},
      {refused, "could not establish connection (Connection refused)"},
      {plain.url("/cut"), "network error (transfer closed with "},
  };
  for (const auto& [url, want] : cases) {
    auto r = platform::runtime::block_on(client->send(platform::http::Request::get(url)));
    ASSERT_FALSE(r) << url;
    auto d = download_error_from(url, r.error());
    auto* conn = std::get_if<DownloadError::Connection>(&d.value);
    ASSERT_NE(conn, nullptr) << url;
    EXPECT_TRUE(conn->detail.starts_with(want)) << conn->detail;
    EXPECT_TRUE(d.display().starts_with("could not reach " + url + " (" + want)) << d.display();
  }
  // The handshake failed before a request could be sent, so the server has recorded nothing.
  EXPECT_TRUE(untrusted.requests().empty());
  ::close(closed);
}

}  // namespace
