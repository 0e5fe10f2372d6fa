// The one reading of a request's address: every http and https URL the
// engine is handed, and every redirect's Location, is parsed by the URL
// parser (platform/url) and fetched as that parser writes it back. Whatever
// judges an address (the digest rule, the https-to-http refusal, the
// credential guards, the redirect checks) reads the same parse, so libcurl
// never reads a text of its own.
#pragma once

#include "platform/error/error.hpp"

#include <string>

namespace platform::http {

struct HttpUrl {
  std::string url;     // the parser's serialisation, without a fragment
  std::string scheme;  // "http" or "https"
  std::string host;    // the serialised host: lower case, IPv6 in brackets
  int port = 0;        // explicit or the scheme's default
};

// Parses an absolute http or https URL; other schemes, and texts the URL
// parser cannot read, are refused.
Result<HttpUrl> parse_http_url(const std::string& url);

// Resolves `location` (absolute or relative) against `base`, as the URL
// parser does.
Result<HttpUrl> resolve_location(const std::string& base, const std::string& location);

namespace detail {
// The same URL through libcurl's own parser, for the tests that hold both
// readings side by side.
Result<HttpUrl> parse_http_url_with_curl(const std::string& url);
}  // namespace detail

// Scheme, host and port are all the same.
bool same_origin(const HttpUrl& a, const HttpUrl& b);

}  // namespace platform::http
