/*
 * Sorts HTTP failures into two download errors by whether an HttpStatus detail is attached.
 * status_error attaches it and download_error_from looks for it; a failure without one gets a text
 * picked from the request error kinds along its cause chain.
 */
#include "corvane/net/network_error.hpp"

#include <fmt/format.h>

#include "platform/http/message.hpp"
#include "platform/http/reason_phrase.hpp"

namespace corvane::net {

std::string reason_or_unknown(int status) {
  auto r = platform::http::reason_phrase(status);
  return r ? std::string(*r) : std::string("unknown");
}

platform::Error status_error(std::string url, int status) {
  // Formatted before url is moved into the detail below, or the text would lose the URL.
  auto text = fmt::format("HTTP status {} {} for URL {}", status, reason_or_unknown(status), url);
  return platform::Error(std::move(text)).with_detail(HttpStatus{status, std::move(url)});
}

DownloadError download_error_from(std::string_view url, platform::Error error) {
  if (error.find_detail<HttpStatus>()) return DownloadError{DownloadError::Http{std::move(error)}};
  // Built while error is still whole, as the next line moves it away.
  std::string detail = describe_network_error(error);
  return DownloadError{DownloadError::Connection{std::string(url), std::move(detail), std::move(error)}};
}

namespace {

bool has_kind(const platform::Error& e, platform::http::ErrorKind kind) {
  for (const platform::Error* p = &e; p; p = p->cause())
    if (const auto* d = p->detail<platform::http::RequestError>(); d && d->kind == kind) return true;
  return false;
}

}  // namespace

std::string describe_network_error(const platform::Error& error) {
  using K = platform::http::ErrorKind;
  std::string base;
  // The first matching test wins over the whole chain: a time-out wrapped around a connect failure
  // reads "connection timed out".
  if (has_kind(error, K::timeout) || has_kind(error, K::stalled))
    base = "connection timed out";
  else if (has_kind(error, K::resolve) || has_kind(error, K::connect) || has_kind(error, K::tls))
    base = "could not establish connection";
  else if (has_kind(error, K::invalid_request))
    base = "request could not be sent";
  else
    base = "network error";
  const platform::Error* deepest = nullptr;
  // Starts below the error itself, so one without causes gives the base text alone.
  for (const platform::Error* p = error.cause(); p; p = p->cause()) deepest = p;
  if (!deepest) return base;
  return base + " (" + deepest->message() + ")";
}

}  // namespace corvane::net
