// An IPv4 or IPv6 address as a small value, with its standard text forms.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::net {

struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // the first 4 for IPv4

  // Dotted IPv4 or standard IPv6 text; nothing for anything else.
  static std::optional<IpAddress> parse(std::string_view text);
  // Dotted IPv4, or the compressed IPv6 form.
  std::string to_string() const;
  bool operator==(const IpAddress&) const = default;
};

}  // namespace corvane::net
