/*
 * Pins the arithmetic for expiry times, clock readings and polling. Lifetimes come from remote
 * answers and can hold any value, so sums are clamped to the integer range instead of wrapping.
 * Expiry uses signed milliseconds, while the polling helpers work on unsigned values.
 */
#include "pellam/msa/time_rules.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "pellam/msa/device_code.hpp"

namespace pellam {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(TimeRulesTest, ValidStrictlyBeforeExpiry) {
  Expirable<int> v{1, 1000};
  EXPECT_TRUE(v.valid_at(999));
  // The expiry instant itself is already invalid.
  EXPECT_FALSE(v.valid_at(1000));
  EXPECT_FALSE(v.valid_at(1001));
}

TEST(TimeRulesTest, ExpiryFromRemoteLifetimeSaturates) {
  struct Case {
    std::int64_t now_ms;
    std::int64_t seconds;
    std::int64_t expiry;
  };
  // A negative lifetime moves the expiry back: -10 s subtracts 10'000 ms. Clamping happens at each
  // step: kMin seconds first becomes kMin milliseconds, then the clock is added, giving now + kMin
  // rather than kMin.
  const Case cases[] = {
      {1'700'000'000'123, 3600, 1'700'003'600'123},        {1'700'000'000'123, -10, 1'699'999'990'123},
      {1'700'000'000'123, kMax / 1000 + 1, kMax},          {1'700'000'000'123, kMax, kMax},
      {1'700'000'000'123, kMin, 1'700'000'000'123 + kMin}, {kMin + 5, -1, kMin},
  };
  for (const auto& c : cases) EXPECT_EQ(expiry_after_seconds(c.now_ms, c.seconds), c.expiry) << c.seconds;
}

TEST(TimeRulesTest, ClockReadings) {
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  auto now = now_millis();
  ASSERT_TRUE(now.has_value());
  EXPECT_GE(*now, before);
  EXPECT_LE(*now - before, 5000);
  // The two clocks are read at different moments, so a second may tick over in between.
  EXPECT_NEAR(unix_seconds_or_zero(), *now / 1000, 2);
}

TEST(TimeRulesTest, PollIntervalsAndDeadline) {
  using namespace pellam::msa;
  constexpr std::uint64_t kUMax = std::numeric_limits<std::uint64_t>::max();
  // An interval of 0 is raised to 1, which keeps polling from running without a pause.
  EXPECT_EQ(first_poll_interval(0), 1u);
  EXPECT_EQ(first_poll_interval(5), 5u);
  // Each slow-down adds 5, so 5 becomes 10 and then 15.
  EXPECT_EQ(slowed_poll_interval(slowed_poll_interval(5)), 15u);
  // Adding 5 here would wrap round to 2; the result stays at the maximum instead.
  EXPECT_EQ(slowed_poll_interval(kUMax - 2), kUMax);
  EXPECT_EQ(poll_deadline(1000, 900), 1900u);
  EXPECT_EQ(poll_deadline(1000, 0), 1000u);
  EXPECT_EQ(poll_deadline(1000, kUMax), kUMax);
}

}  // namespace
}  // namespace pellam
