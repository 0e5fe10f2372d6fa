#include "platform/http/http_url.hpp"

#include <curl/curl.h>

#include "platform/text/case.hpp"

#include <array>
#include <charconv>
#include <memory>
#include <string_view>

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

Result<HttpUrl> read_parts(CURLU* u, const std::string& original) {
  CurlString scheme, host, port, full;
  if (curl_url_get(u, CURLUPART_SCHEME, &scheme.p, 0) != CURLUE_OK) return fail("invalid URL: " + original);
  HttpUrl out;
  out.scheme = platform::text::ascii_lower(std::string_view(scheme.p));
  if (out.scheme != "http" && out.scheme != "https")
    return fail("unsupported URL scheme: " + out.scheme + " in " + original);
  if (curl_url_get(u, CURLUPART_HOST, &host.p, 0) != CURLUE_OK || !*host.p) return fail("URL has no host: " + original);
  out.host = platform::text::ascii_lower(std::string_view(host.p));
  if (curl_url_get(u, CURLUPART_PORT, &port.p, CURLU_DEFAULT_PORT) == CURLUE_OK) out.port = std::atoi(port.p);
  if (curl_url_get(u, CURLUPART_URL, &full.p, 0) != CURLUE_OK) return fail("invalid URL: " + original);
  out.url = full.p;
  return out;
}

constexpr unsigned kFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || is_digit(c); }

// A decimal number 0..max without leading zeros.
bool plain_number(std::string_view s, int max, int& out) {
  if (s.empty() || s.size() > 5 || (s.size() > 1 && s.front() == '0')) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && out <= max;
}

// Four decimal numbers 0..255 as curl writes an IPv4 address back; curl
// reads other digit forms ("127.1", "0x7f.0.0.1", "010.0.0.1") as numbers
// and rewrites them.
bool canonical_ipv4(std::string_view h) {
  for (int part = 0; part < 4; ++part) {
    auto dot = h.find('.');
    if ((part < 3) == (dot == std::string_view::npos)) return false;
    int value = 0;
    if (!plain_number(h.substr(0, dot), 255, value)) return false;
    h = part < 3 ? h.substr(dot + 1) : std::string_view();
  }
  return true;
}

// Labels of lower-case letters, digits and '-', the first starting with a
// letter (curl reads a leading digit as the start of an IPv4 number).
bool plain_name(std::string_view h) {
  if (h.empty() || !(h.front() >= 'a' && h.front() <= 'z') || h.back() == '.' || h.back() == '-') return false;
  char prev = 0;
  for (char c : h) {
    if (!is_lower_alnum(c) && c != '-' && c != '.') return false;
    if (c == '.' && (prev == '.' || prev == '-')) return false;
    if (c == '-' && prev == '.') return false;
    prev = c;
  }
  return true;
}

// Characters curl leaves alone in a path or query: letters, digits and the
// unreserved and sub-delimiter marks, never '%', '#', backslashes, spaces or
// anything outside ASCII. A table, as every character of every URL passes.
constexpr auto kPlainPathChars = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                          "-._~!$&'()*+,;=:@/?"))
    t[c] = true;
  return t;
}();

// Well past any file URL; longer texts take curl's road and its limits.
constexpr std::size_t kPlainUrlMax = 4096;

}  // namespace

namespace detail {

std::optional<HttpUrl> parse_plain_http_url(std::string_view url) {
  if (url.size() > kPlainUrlMax) return std::nullopt;
  HttpUrl out;
  std::string_view rest;
  if (url.starts_with("http://")) {
    out.scheme = "http";
    out.port = 80;
    rest = url.substr(7);
  } else if (url.starts_with("https://")) {
    out.scheme = "https";
    out.port = 443;
    rest = url.substr(8);
  } else {
    return std::nullopt;
  }
  // The path is required: curl adds "/" to a URL without one.
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view authority = rest.substr(0, slash);
  const std::string_view target = rest.substr(slash);
  if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    // Port 0 is left to curl's road.
    if (!plain_number(authority.substr(colon + 1), 65535, out.port) || out.port == 0) return std::nullopt;
    authority = authority.substr(0, colon);
  }
  if (authority.empty() || !(is_digit(authority.front()) ? canonical_ipv4(authority) : plain_name(authority)))
    return std::nullopt;
  for (char c : target)
    if (!kPlainPathChars[static_cast<unsigned char>(c)]) return std::nullopt;
  // curl drops an empty query and removes dot segments from the path.
  const auto query = target.find('?');
  if (query == target.size() - 1) return std::nullopt;
  if (target.substr(0, query).find("/.") != std::string_view::npos) return std::nullopt;
  out.host = std::string(authority);
  out.url = std::string(url);
  return out;
}

Result<HttpUrl> parse_http_url_with_curl(const std::string& url) {
  UrlHandle u(curl_url());
  if (!u) return fail("out of memory");
  // No CURLU_URLENCODE here: a request URL is sent as the caller wrote it.
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return fail("invalid URL: " + url);
  return read_parts(u.get(), url);
}

}  // namespace detail

Result<HttpUrl> parse_http_url(const std::string& url) {
  if (auto plain = detail::parse_plain_http_url(url)) return std::move(*plain);
  return detail::parse_http_url_with_curl(url);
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
