#include "platform/http/http_url.hpp"

#include <curl/curl.h>

#include <memory>

namespace platform::http {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlString {
  char* p = nullptr;
  ~CurlString() { curl_free(p); }
};

std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

Result<HttpUrl> read_parts(CURLU* u, const std::string& original) {
  CurlString scheme, host, port, full;
  if (curl_url_get(u, CURLUPART_SCHEME, &scheme.p, 0) != CURLUE_OK)
    return fail("invalid URL: " + original);
  HttpUrl out;
  out.scheme = lower(scheme.p);
  if (out.scheme != "http" && out.scheme != "https")
    return fail("unsupported URL scheme: " + out.scheme + " in " + original);
  if (curl_url_get(u, CURLUPART_HOST, &host.p, 0) != CURLUE_OK || !*host.p)
    return fail("URL has no host: " + original);
  out.host = lower(host.p);
  if (curl_url_get(u, CURLUPART_PORT, &port.p, CURLU_DEFAULT_PORT) == CURLUE_OK) out.port = std::atoi(port.p);
  if (curl_url_get(u, CURLUPART_URL, &full.p, 0) != CURLUE_OK) return fail("invalid URL: " + original);
  out.url = full.p;
  return out;
}

constexpr unsigned kFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;

}  // namespace

Result<HttpUrl> parse_http_url(const std::string& url) {
  UrlHandle u(curl_url());
  if (!u) return fail("out of memory");
  // No CURLU_URLENCODE here: a request URL is sent as the caller wrote it.
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return fail("invalid URL: " + url);
  return read_parts(u.get(), url);
}

Result<HttpUrl> resolve_location(const std::string& base, const std::string& location) {
  UrlHandle u(curl_url());
  if (!u) return fail("out of memory");
  if (curl_url_set(u.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return fail("invalid URL: " + base);
  // Setting a URL on a handle that already holds one resolves it as a reference.
  if (curl_url_set(u.get(), CURLUPART_URL, location.c_str(), kFlags) != CURLUE_OK)
    return fail("invalid redirect location: " + location);
  return read_parts(u.get(), location);
}

bool same_origin(const HttpUrl& a, const HttpUrl& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace platform::http
