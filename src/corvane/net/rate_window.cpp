/*
 * Reads the rate between the oldest sample kept and the newest.
 */
#include "corvane/net/rate_window.hpp"

namespace corvane::net {
namespace {

constexpr double kWindowSeconds = 5.0;
constexpr double kShortestSpan = 0.1;

double seconds_between(RateWindow::Clock::time_point a, RateWindow::Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

std::optional<RateReading> RateWindow::add(Clock::time_point now, std::uint64_t b) {
  // Pushed before the trimming, which therefore stops at this sample at the latest and never
  // empties the deque.
  samples_.emplace_back(now, b);
  while (seconds_between(samples_.front().first, now) > kWindowSeconds) samples_.pop_front();
  const auto [o_time, o_bytes] = samples_.front();
  const double span = seconds_between(o_time, now);
  if (span <= kShortestSpan) return std::nullopt;
  RateReading r;
  // With 10 MB at 0 s, 30 MB at 4 s and a total of 50 MB, this gives 5 MB/s and 4 s left.
  r.bytes_per_second = static_cast<double>(b > o_bytes ? b - o_bytes : 0) / span;
  if (r.bytes_per_second > 0 && total_ != 0)
    r.eta_seconds = static_cast<double>(total_ > b ? total_ - b : 0) / r.bytes_per_second;
  return r;
}

}  // namespace corvane::net
