/*
 * Answers whether a URL may receive credentials and whether two URLs share an origin. The text
 * overloads parse and then call the typed ones, so each rule lives in one place and a parse
 * failure gives the refusing answer. The decisions use the host as written: no name is looked up.
 */
#include "platform/url/url_safety.hpp"

namespace platform::url {

bool is_local_address(const IpAddress& ip) {
  const auto& b = ip.bytes;
  if (!ip.v6) {
    return b[0] == 10 || b[0] == 127 || (b[0] == 172 && b[1] >= 16 && b[1] <= 31) || (b[0] == 192 && b[1] == 168);
  }
  // All of the first 15 bytes must be zero and the last 1. The mask below ignores the lowest bit,
  // so both 0xFC and 0xFD match.
  bool loopback = b[15] == 1;
  for (int i = 0; i < 15; ++i) loopback &= b[i] == 0;
  return loopback || (b[0] & 0xFE) == 0xFC;
}

bool is_local_address(std::string_view ip) {
  auto parsed = parse_ip_address(ip);
  return parsed && is_local_address(*parsed);
}

bool is_secure_url(std::string_view text) {
  auto u = Url::parse(text);
  return u && is_secure_url(*u);
}

bool is_secure_url(const Url& u) {
  if (u.scheme() == "https") return true;
  if (u.scheme() != "http" || !u.has_host()) return false;
  // hostname() keeps the brackets of an IPv6 host, and parse_ip_address expects none.
  std::string_view host = u.hostname();
  while (!host.empty() && host.front() == '[') host.remove_prefix(1);
  while (!host.empty() && host.back() == ']') host.remove_suffix(1);
  // The name with its root's dot is the same name; the client pins it to
  // this machine's loopback addresses, so it is fetched from here too.
  if (host == "localhost" || host == "localhost.") return true;
  auto ip = parse_ip_address(host);
  return ip && is_local_address(*ip);
}

std::optional<std::string> url_origin(std::string_view text) {
  auto u = Url::parse(text);
  if (!u) return std::nullopt;
  return url_origin(*u);
}

std::optional<std::string> url_origin(const Url& u) {
  if (!u.has_host() || u.hostname().empty()) return std::nullopt;
  std::string out = u.scheme() + "://" + u.hostname();
  if (auto port = u.port_number()) out += ':' + std::to_string(*port);
  return out;
}

bool same_origin(const Url& a, const Url& b) {
  // Checking one hostname for emptiness is enough, since the two must be equal.
  return a.has_host() && b.has_host() && !a.hostname().empty() && a.scheme() == b.scheme() &&
         a.hostname() == b.hostname() && a.port_or_default() == b.port_or_default();
}

}  // namespace platform::url
