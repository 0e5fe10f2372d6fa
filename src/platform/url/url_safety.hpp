// The one rule on which URLs may carry credentials, and URL origins.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/url/host.hpp"
#include "platform/url/url.hpp"

namespace platform::url {

// True for 10.0.0.0/8, 127.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, ::1 and
// fc00::/7; false for every other address (IPv4-mapped IPv6 included).
bool is_local_address(const IpAddress& ip);
// The same test on text; text that is no IP address is not local.
bool is_local_address(std::string_view ip);

// Credentials may go to every https URL, and to an http URL only when its
// host is "localhost" or a local IP address. A text that does not parse as a
// URL, and every other scheme, is refused.
bool is_secure_url(std::string_view url);
bool is_secure_url(const Url& url);

// "scheme://host", plus ":port" when the URL has a non-default port; none
// when the text does not parse or the URL has no host (or an empty one).
std::optional<std::string> url_origin(std::string_view url);
std::optional<std::string> url_origin(const Url& url);

// Same scheme, host and port (a missing port counting as the scheme's
// default); URLs without a host are never the same origin. The test for
// keeping credentials on a redirect.
bool same_origin(const Url& a, const Url& b);

}  // namespace platform::url
