/*
 * Caps the bytes an archive's readers may inflate. Callers count their output through take(), and
 * its first refusal sets a flag that refuses every later call. Relaxed atomics are enough, as the
 * counters guard no other data.
 */
#include "platform/zip/budget.hpp"

#include <algorithm>
#include <limits>

#include "platform/zip/zip_error.hpp"

namespace platform::zip {

std::uint64_t default_inflate_budget(std::uint64_t archive_size, std::uint64_t least) {
  // Dividing first keeps the product from overflowing. With the default `least` of 1 GiB, the
  // scaled value wins once the archive exceeds 16 MiB.
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t scaled = archive_size > most / kInflateBudgetPerByte ? most
                                                                           : archive_size * kInflateBudgetPerByte;
  return std::max(least, scaled);
}

InflateBudget::InflateBudget(std::uint64_t limit, std::string name) : limit_(limit), name_(std::move(name)) {}

bool InflateBudget::take(std::uint64_t n) {
  if (exhausted()) return false;
  const std::uint64_t before = used_.fetch_add(n, std::memory_order_relaxed);
  // The first test catches a sum that wrapped and so looks small. Reaching the limit exactly is
  // still allowed.
  if (before + n < before || before + n > limit_) {
    exhausted_.store(true, std::memory_order_relaxed);
    return false;
  }
  return true;
}

std::uint64_t InflateBudget::remaining() const {
  const std::uint64_t used = used_.load(std::memory_order_relaxed);
  return exhausted() || used >= limit_ ? 0 : limit_ - used;
}

Error InflateBudget::error() const {
  const std::string what = name_.empty() ? "the archive" : "'" + name_ + "'";
  return zip_error(ZipErrorKind::Budget,
                   what + " inflates to more than the " + std::to_string(limit_) + " bytes one archive may produce");
}

}  // namespace platform::zip
