// Turning HTTP client failures into the downloader's errors, and the status
// failure the game-core makes of a response that is not a success.
#pragma once
#include <string>
#include <string_view>

#include "corvane/error/core_error.hpp"
#include "platform/error/error.hpp"

namespace corvane::net {

using error::DownloadError;

// Attached to a status failure: the answer's status and URL.
struct HttpStatus {
  int status = 0;
  std::string url;
};

// "HTTP status 404 Not Found for URL u", carrying HttpStatus as its detail.
platform::Error status_error(std::string url, int status);

// The standard reason phrase, or "unknown".
std::string reason_or_unknown(int status);

// A status failure becomes DownloadError::Http holding it; every other
// failure DownloadError::Connection with the URL and describe_network_error.
DownloadError download_error_from(std::string_view url, platform::Error error);

// The detail of a failure without a status: a base text by what failed
// (time-out, connecting, sending, anything else) and, when the error has
// causes, the deepest one in parentheses.
std::string describe_network_error(const platform::Error& error);

}  // namespace corvane::net
