/*
 * Checks the transfer rate and remaining time worked out from timed samples of a running byte
 * count. Sample times are handed in as offsets from one starting instant, so no test has to sleep.
 */
#include "corvane/net/rate_window.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using corvane::net::RateWindow;
using namespace std::chrono_literals;

struct Sample {
  std::chrono::milliseconds at;
  std::uint64_t bytes;
};
struct Case {
  const char* what;
  std::uint64_t total;
  std::vector<Sample> samples;
  // The reading after the last sample: none, or rate and optional ETA.
  std::optional<double> rate;
  // Compared just for cases that expect a rate.
  std::optional<double> eta;
};

TEST(RateWindow, ReadingAfterEachFile) {
  // Two seconds and 1000000 bytes give 500000 per second, and the 2000000 left take 4 s. A zero
  // rate or unknown total gives no ETA, and overshooting the total gives 0. In the last case the
  // sample at 1 s is exactly 5 s old and still counts: 500 bytes in 5 s.
  const std::vector<Case> cases = {
      {"first file alone", 100, {{0ms, 10}}, std::nullopt, std::nullopt},
      {"0.05 s apart", 100, {{0ms, 0}, {50ms, 10}}, std::nullopt, std::nullopt},
      {"2 s apart", 3000000, {{0ms, 0}, {2000ms, 1000000}}, 500000.0, 4.0},
      {"more than 5 s apart", 100, {{0ms, 0}, {5100ms, 50}}, std::nullopt, std::nullopt},
      {"no bytes in between", 100, {{0ms, 10}, {1000ms, 10}}, 0.0, std::nullopt},
      {"total unknown", 0, {{0ms, 0}, {1000ms, 10}}, 10.0, std::nullopt},
      {"more bytes than the total", 10, {{0ms, 0}, {1000ms, 20}}, 20.0, 0.0},
      {"oldest sample of the window", 1000, {{0ms, 0}, {1000ms, 100}, {6000ms, 600}}, 100.0, 4.0},
  };
  for (const auto& c : cases) {
    RateWindow w(c.total);
    const auto t0 = RateWindow::Clock::now();
    std::optional<corvane::net::RateReading> r;
    for (const auto& s : c.samples) r = w.add(t0 + s.at, s.bytes);
    ASSERT_EQ(r.has_value(), c.rate.has_value()) << c.what;
    if (!r) continue;
    EXPECT_DOUBLE_EQ(r->bytes_per_second, *c.rate) << c.what;
    ASSERT_EQ(r->eta_seconds.has_value(), c.eta.has_value()) << c.what;
    if (c.eta) {
      EXPECT_DOUBLE_EQ(*r->eta_seconds, *c.eta) << c.what;
    }
  }
}

}  // namespace
