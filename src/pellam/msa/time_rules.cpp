/*
 * Reads the system clock in milliseconds and does the clamped arithmetic behind the expiry times
 * and polling deadlines.
 */
#include "pellam/msa/time_rules.hpp"

#include <chrono>

namespace pellam {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::int64_t clock_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

AuthResult<std::int64_t> now_millis() {
  std::int64_t ms = clock_millis();
  if (ms < 0) return auth_fail(AuthError::message("system clock is before the unix epoch"));
  return ms;
}

std::int64_t unix_millis_or_zero() {
  std::int64_t ms = clock_millis();
  return ms < 0 ? 0 : ms;
}

std::int64_t unix_seconds_or_zero() { return unix_millis_or_zero() / 1000; }

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  // A signed sum overflows only when both operands have the same sign, so the sign of b alone
  // tells which end was passed.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
  return r;
}

std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  // Neither factor can be zero here, so differing signs mean a result below the range.
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? kMin : kMax;
  return r;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return std::numeric_limits<std::uint64_t>::max();
  return r;
}

std::int64_t expiry_after_seconds(std::int64_t now_ms, std::int64_t seconds) {
  // Both steps clamp: 10^16 seconds overflow as milliseconds and become the maximum, and adding a
  // positive now_ms leaves it there.
  return saturating_add(now_ms, saturating_mul(seconds, 1000));
}

}  // namespace pellam
