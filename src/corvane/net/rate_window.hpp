// The transfer rate of a batch over the last five seconds, and the time
// left until its byte total, sampled each time a file finishes.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace corvane::net {

struct RateReading {
  double bytes_per_second = 0;
  std::optional<double> eta_seconds;  // none when the rate is 0 or the total unknown
};

class RateWindow {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RateWindow(std::uint64_t total_bytes) : total_(total_bytes) {}
  // Adds a sample; a reading once the window spans more than 0.1 s.
  std::optional<RateReading> add(Clock::time_point now, std::uint64_t bytes_done);

 private:
  std::uint64_t total_;
  std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;
};

}  // namespace corvane::net
