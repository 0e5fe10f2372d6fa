// The little URL handling the HTTP engine needs itself: checking a request
// URL, resolving a redirect's Location and comparing origins.
#pragma once

#include "platform/error/error.hpp"

#include <optional>
#include <string>
#include <string_view>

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

namespace detail {
// The common shape, read from its text alone: lower-case "http://" or
// "https://", a host name of lower-case letters, digits, '.' and '-' or a
// dotted IPv4 address, an optional port and a path (and query) curl would
// send unchanged. The same parts curl's parser gives; nullopt for any other
// URL.
std::optional<HttpUrl> parse_plain_http_url(std::string_view url);
// Any URL through curl's parser.
Result<HttpUrl> parse_http_url_with_curl(const std::string& url);
}  // namespace detail

// Scheme, host and port are all the same.
bool same_origin(const HttpUrl& a, const HttpUrl& b);

}  // namespace platform::http
