// The little URL handling the HTTP engine needs itself: checking a request
// URL, resolving a redirect's Location and comparing origins.
#pragma once

#include "platform/error/error.hpp"

#include <string>

namespace platform::http {

struct HttpUrl {
  std::string url;     // normalised text
  std::string scheme;  // "http" or "https", lower case
  std::string host;    // lower case
  int port = 0;        // explicit or the scheme's default
};

// Parses an absolute http or https URL; other schemes are refused.
Result<HttpUrl> parse_http_url(const std::string& url);

// Resolves `location` (absolute or relative) against `base`.
Result<HttpUrl> resolve_location(const std::string& base, const std::string& location);

// Scheme, host and port are all the same.
bool same_origin(const HttpUrl& a, const HttpUrl& b);

}  // namespace platform::http
