// The URL Standard's host parser: domains (through IDNA), IPv4 in every
// numeric form, IPv6, and opaque hosts of non-special URLs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error/error.hpp"

namespace platform::url {

// An IP address: four bytes (IPv4) or sixteen (IPv6), in network order.
struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // the first 4 for IPv4
  bool operator==(const IpAddress&) const = default;
};

// The IPv4 parser of URLs: one to four parts, each decimal, octal ("0" then
// digits) or hexadecimal ("0x"), the last part filling the remaining bytes,
// so "0x7f.1" is 127.0.0.1. An empty trailing part is allowed.
Result<std::uint32_t> parse_ipv4_url(std::string_view s);
// IPv6 text form (without brackets), "::" compression and a trailing
// dotted-decimal IPv4 part included.
Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view s);

std::string serialize_ipv4(std::uint32_t a);
// Lower-case hex, the first longest run of two or more zero groups as "::".
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a);

// A plain IP address as people write one: IPv4 strictly in dotted decimal
// (four parts, 0 to 255, no leading zeros) or IPv6 text without brackets.
std::optional<IpAddress> parse_ip_address(std::string_view s);
// Dotted decimal for IPv4, the serialised form of the parser above for IPv6
// (lower-case, the first longest run of zero groups as "::"), no brackets.
std::string ip_address_text(const IpAddress& ip);

// UTS #46 ToASCII as URLs use it (non-transitional, hyphens not checked, no
// STD3 rules, no DNS length limit). Fails on an invalid or empty result.
Result<std::string> domain_to_ascii(std::string_view domain);

// The host parser. `special` selects the domain/IPv4 path; otherwise the
// input is an opaque host (or an IPv6 literal in brackets). The result is
// the serialised host: "[...]" for IPv6.
Result<std::string> parse_host(std::string_view input, bool special);

}  // namespace platform::url
