// UUIDs of the account package: the random version-4 device id, and the
// reader for the forms the game services write a profile id in.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/error/error.hpp"

namespace pellam {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // 32 lower-case hexadecimal digits.
  std::string simple() const;
  // 8-4-4-4-12 lower-case hexadecimal digits.
  std::string hyphenated() const;

  friend bool operator==(const Uuid&, const Uuid&) = default;
};

// A random version-4 (RFC 4122 variant) UUID from the operating system's
// random source.
platform::Result<Uuid> random_uuid_v4();

// 32 hexadecimal digits, the 8-4-4-4-12 form, that form in braces, or after
// "urn:uuid:"; either case. The error describes the fault.
std::expected<Uuid, std::string> parse_uuid(std::string_view text);

}  // namespace pellam
