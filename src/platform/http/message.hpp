// A request to send and the response it brought back.
#pragma once

#include "platform/error/error.hpp"
#include "platform/http/body.hpp"
#include "platform/http/headers.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

// Receives a response body chunk by chunk, in order. An error stops the
// transfer and becomes the request's error.
using ChunkSink = std::function<Result<void>(std::string_view chunk)>;

// Judges a redirect's target: nothing lets the hop go on, a text is why it
// may not.
using RedirectCheck = std::function<std::optional<std::string>(const std::string& target)>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::optional<Body> body;
  // Replaces the client's total time-out for this request when set.
  std::optional<std::chrono::milliseconds> total_timeout;
  // When set, the body of a final 2xx answer goes here instead of into
  // Response::body; the bodies of other answers stay in memory (bounded), so
  // an error page never lands in a download.
  ChunkSink sink;
  // Asked for every redirect's target before the hop is followed, ahead of
  // the client's redirect policy: a text refuses the hop, and the request
  // fails with it (ErrorKind::refused_redirect) before the target is asked.
  RedirectCheck redirect_check;

  static Request get(std::string url);
  static Request post(std::string url, Body body);
};

struct Response {
  int status = 0;
  Headers headers;
  std::string body;
  // The URL that gave this answer (the last one of a redirect chain).
  std::string url;

  std::optional<std::string> header(std::string_view name) const { return headers.get(name); }
  bool ok() const { return status >= 200 && status < 300; }
};

// What went wrong below HTTP, attached to request errors as their detail.
enum class ErrorKind {
  invalid_request,  // bad URL, scheme, header or body before anything was sent
  resolve,          // the host name could not be resolved
  connect,          // no connection could be made
  tls,              // TLS handshake or certificate verification failed
  timeout,          // the connect time-out or the total time-out ran out
  stalled,          // no byte moved for the stall limit
  transport,        // the connection broke or the peer spoke bad HTTP
  too_many_redirects,
  bad_redirect,      // a redirect's Location could not be followed
  refused_redirect,  // the request's own check refused a redirect's target
  sink,              // the response sink refused a chunk
};

struct RequestError {
  ErrorKind kind;
  std::string url;
  // The 3xx answer of a hop the client's redirect policy refused, kept for
  // a caller that reads what the host said in it.
  std::shared_ptr<const Response> answer = {};
};

// The kind of a request error, when the error came from this layer.
std::optional<ErrorKind> error_kind(const Error& e);

}  // namespace platform::http
