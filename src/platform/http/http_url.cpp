/*
 * Turns URL text into an HttpUrl. Plain URLs and redirect targets are first parsed by
 * platform::url, then both pass through from_parse, which applies the same scheme and host checks
 * and trims the text to be sent. A second reading through libcurl's URL API fills the same struct
 * independently.
 */
#include "platform/http/http_url.hpp"

#include <curl/curl.h>

#include "platform/text/case.hpp"
#include "platform/url/url.hpp"

#include <cstdlib>
#include <memory>
#include <string_view>

namespace platform::http {
namespace {

// The request URL from one parse: scheme, user info, host, port, path and
// query as the parser serialises them. The fragment is never sent.
Result<HttpUrl> from_parse(const platform::url::Url& u, const std::string& original) {
  if (u.scheme() != "http" && u.scheme() != "https")
    return fail("unsupported URL scheme: " + u.scheme() + " in " + original);
  if (!u.has_host() || u.hostname().empty()) return fail("URL has no host: " + original);
  HttpUrl out;
  out.scheme = u.scheme();
  out.host = u.hostname();
  out.port = u.port_or_default().value_or(0);
  out.url = u.href();
  if (const auto& fragment = u.fragment()) out.url.resize(out.url.size() - fragment->size() - 1);
  // An empty query sends nothing: libcurl drops the lone '?', and so do we.
  if (const auto& query = u.query(); query && query->empty()) out.url.pop_back();
  return out;
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Frees a string libcurl allocated; curl_free accepts null, so early returns may leave some of
// these unfilled.
struct CurlString {
  char* p = nullptr;
  ~CurlString() { curl_free(p); }
};

}  // namespace

namespace detail {

Result<HttpUrl> parse_http_url_with_curl(const std::string& url) {
  UrlHandle u(curl_url());
  if (!u) return fail("out of memory");
  // The flag lets libcurl accept schemes it doesn't support, so they reach the scheme check below
  // and get its message.
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return fail("invalid URL: " + url);
  CurlString scheme, host, port, full;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme.p, 0) != CURLUE_OK) return fail("invalid URL: " + url);
  HttpUrl out;
  out.scheme = platform::text::ascii_lower(std::string_view(scheme.p));
  if (out.scheme != "http" && out.scheme != "https") return fail("unsupported URL scheme: " + out.scheme);
  if (curl_url_get(u.get(), CURLUPART_HOST, &host.p, 0) != CURLUE_OK || !*host.p) return fail("URL has no host");
  out.host = platform::text::ascii_lower(std::string_view(host.p));
  // With CURLU_DEFAULT_PORT an https URL without a port gives 443.
  if (curl_url_get(u.get(), CURLUPART_PORT, &port.p, CURLU_DEFAULT_PORT) == CURLUE_OK) out.port = std::atoi(port.p);
  if (curl_url_get(u.get(), CURLUPART_URL, &full.p, 0) != CURLUE_OK) return fail("invalid URL: " + url);
  out.url = full.p;
  return out;
}

}  // namespace detail

Result<HttpUrl> parse_http_url(const std::string& url) {
  auto parsed = platform::url::Url::parse(url);
  if (!parsed) return fail("invalid URL: " + url);
  return from_parse(*parsed, url);
}

Result<HttpUrl> resolve_location(const std::string& base, const std::string& location) {
  auto from = platform::url::Url::parse(base);
  if (!from) return fail("invalid URL: " + base);
  // The base matters only for a relative location; an absolute one replaces it entirely.
  auto target = platform::url::Url::parse(location, &*from);
  if (!target) return fail("invalid redirect location: " + location);
  return from_parse(*target, location);
}

// Plain comparison suffices because parsing has already lower-cased the host and filled in the
// default port.
bool same_origin(const HttpUrl& a, const HttpUrl& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace platform::http
