// Time in the account package: signed 64-bit milliseconds since the Unix
// epoch, expiring values, and the saturating arithmetic applied to lifetimes
// and intervals that come from the services (a huge remote value must not
// wrap an expiry into the past or overflow a deadline).
#pragma once

#include <cstdint>
#include <limits>

#include "pellam/msa/auth_error.hpp"

namespace pellam {

// A value that stops being valid at `expires_at` (Unix milliseconds).
template <class T>
struct Expirable {
  T value;
  std::int64_t expires_at = 0;

  // Valid while the current millisecond is below the expiry; no margin.
  bool valid_at(std::int64_t now_ms) const { return now_ms < expires_at; }

  friend bool operator==(const Expirable&, const Expirable&) = default;
};

// The system clock in Unix milliseconds; the Message error "system clock is
// before the unix epoch" for an earlier clock.
AuthResult<std::int64_t> now_millis();

// The system clock in Unix milliseconds, 0 for a clock before 1970.
std::int64_t unix_millis_or_zero();
// Whole Unix seconds, 0 for a clock before 1970.
std::int64_t unix_seconds_or_zero();

// Signed sums and products clamped to the 64-bit range.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);
std::int64_t saturating_mul(std::int64_t a, std::int64_t b);
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);

// The expiry of a lifetime of `seconds` from `now_ms`, clamped to the range.
std::int64_t expiry_after_seconds(std::int64_t now_ms, std::int64_t seconds);

}  // namespace pellam
