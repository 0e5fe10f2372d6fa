#include "corvane/net/network_error.hpp"

#include <gtest/gtest.h>

#include "platform/http/message.hpp"

namespace {

using corvane::net::describe_network_error;
using corvane::net::download_error_from;
using corvane::net::DownloadError;
using platform::Error;
using platform::http::ErrorKind;
using platform::http::RequestError;

Error kind_error(ErrorKind k, std::string msg = "request failed") {
  return Error(std::move(msg)).with_detail(RequestError{k, "u"});
}

TEST(DescribeNetworkError, BaseTextAndDeepestCause) {
  Error three_deep = Error("outer", Error("middle", Error("deepest")))
                         .with_detail(RequestError{ErrorKind::timeout, "u"});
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
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(http->error.message(), status.message());

  auto t = download_error_from("u", kind_error(ErrorKind::timeout));
  auto* conn = std::get_if<DownloadError::Connection>(&t.value);
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(conn->url, "u");
  EXPECT_TRUE(conn->detail.starts_with("connection timed out"));
  EXPECT_EQ(t.display(), "could not reach u (connection timed out)");
}

}  // namespace
