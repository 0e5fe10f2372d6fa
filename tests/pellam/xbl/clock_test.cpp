/*
 * Checks how a server's Date header becomes a clock offset in seconds. parse_http_date reads the
 * header, offset_from_date compares it with the local clock, and ClockOffsetCell measures once and
 * keeps the result. Everything that goes wrong ends in an offset of 0 rather than an error. Once a
 * cell has settled, even on a failed measurement, it sends no further request, so each test uses a
 * cell of its own.
 */
#include "pellam/xbl/clock.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fakes/fake_server.hpp"
#include "pellam/xbl/http_date.hpp"
#include <ctime>

namespace pellam::xbl {
namespace {

// 1994-11-06T08:49:37Z
constexpr std::int64_t kMoment = 784111777;

TEST(HttpDateTest, ThreeForms) {
  struct Case {
    std::string value;
    std::optional<std::int64_t> seconds;
  };
  // Two-digit years are resolved against the year passed in: 94 as 2094 would lie 68 years after
  // 2026, so it means 1994. Outer blanks are trimmed, but zone, digit count, calendar date, hour
  // and month name must be exact, and the long weekday name belongs to the hyphenated form only.
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", kMoment},
      {"Sunday, 06-Nov-94 08:49:37 GMT", kMoment},
      {"Sun Nov  6 08:49:37 1994", kMoment},
      {"  Sun, 06 Nov 1994 08:49:37 GMT\t", kMoment},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Thursday, 01-Jan-30 00:00:00 GMT", 1893456000},  // 2030: within 50 years of 2026
      {"Sun Nov 16 08:49:37 1994", kMoment + 10 * 86400},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:49:37 GMT", std::nullopt},
      {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT x", std::nullopt},
      {"Sunday, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_http_date(c.value, 2026), c.seconds) << c.value;
}

TEST(ClockOffsetTest, OffsetFromDate) {
  const std::int64_t local = kMoment * 1000;
  struct Case {
    std::optional<std::string_view> date;
    std::int64_t local_ms;
    std::int64_t offset;
  };
  // Offsets are cut toward zero, not floored: -0.7 s gives 0 and -90.5 s gives -90. A missing or
  // unreadable date counts as no offset.
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", local, 0},
      {"Sun, 06 Nov 1994 08:49:37 GMT", local + 700, 0},    // server 0.7 s behind
      {"Sun, 06 Nov 1994 08:51:07 GMT", local - 500, 90},   // 90.5 s ahead
      {"Sun, 06 Nov 1994 08:48:07 GMT", local + 500, -90},  // 90.5 s behind
      {"Sunday, 06-Nov-94 08:51:07 GMT", local - 500, 90},
      {"Sun Nov  6 08:51:07 1994", local - 500, 90},
      {std::nullopt, local, 0},
      {"garbage", local, 0},
      {"Sun, 06 Nov 1994 08:51:07 GMT\x01", local, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(offset_from_date(c.date, c.local_ms), c.offset) << (c.date ? *c.date : "<none>");
}

std::int64_t now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Formats in UTC through gmtime_r, since the text claims GMT. The day and month names depend on
// the C locale, which a program has until it calls setlocale.
std::string imf_date(std::int64_t unix_s) {
  std::time_t t = unix_s;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

TEST(ClockOffsetTest, ConcurrentFirstCallsShareOneMeasurementOfAnyStatus) {
  fakes::FakeServer server;
  // The Date header is used even though the answer is an error; only the header matters for the
  // measurement.
  fakes::Reply reply = fakes::Reply::text(500, "down");
  reply.headers = {{"Date", imf_date(now_s() + 3600)}};
  // Keeps the first measurement running while the second caller joins it.
  reply.delay = std::chrono::milliseconds(200);
  server.route("GET", "/", reply);

  ClockOffsetCell cell;
  platform::http::Client client;
  std::int64_t a = 0, b = 0;
  std::thread first([&] { a = platform::runtime::block_on(cell.get(client, server.base())); });
  std::thread second([&] { b = platform::runtime::block_on(cell.get(client, server.base())); });
  first.join();
  second.join();
  EXPECT_NEAR(a, 3600, 2);  // whole seconds, truncated, after a 200 ms answer
  EXPECT_EQ(a, b);
  EXPECT_EQ(server.count("GET", "/"), 1u);
  // peek must show the same stored value that both callers received.
  EXPECT_EQ(cell.peek(), a);
}

TEST(ClockOffsetTest, FailedMeasurementKeepsZero) {
  ClockOffsetCell cell;
  platform::http::Client client;
  // The server is destroyed at the end of the block, leaving an address where nothing listens any
  // more.
  std::string dead_base;
  {
    fakes::FakeServer gone;
    dead_base = gone.base();
  }
  EXPECT_EQ(platform::runtime::block_on(cell.get(client, dead_base)), 0);

  fakes::FakeServer server;
  fakes::Reply reply = fakes::Reply::text(200, "");
  reply.headers = {{"Date", imf_date(now_s() + 3600)}};
  server.route("GET", "/", reply);
  // This server is an hour ahead, yet the answer stays 0 and no request reaches it: the failed
  // attempt has settled the cell.
  EXPECT_EQ(platform::runtime::block_on(cell.get(client, server.base())), 0);
  EXPECT_EQ(server.count("GET", "/"), 0u);
}

TEST(ClockOffsetTest, AnswerWithoutDateGivesZero) {
  fakes::FakeServer server;
  server.route("GET", "/", fakes::Reply::text(200, "hello"));
  ClockOffsetCell cell;
  // The temporary client lives until the end of the full expression, and block_on has finished by
  // then.
  EXPECT_EQ(platform::runtime::block_on(cell.get(platform::http::Client{}, server.base())), 0);
  EXPECT_EQ(server.count("GET", "/"), 1u);
}

}  // namespace
}  // namespace pellam::xbl
