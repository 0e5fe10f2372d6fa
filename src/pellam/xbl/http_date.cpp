/*
 * Turns the text of an HTTP date into Unix seconds by trying three fixed layouts in turn against
 * the trimmed value. Each layout function walks a Cursor of its own from left to right and gives
 * up at the first mismatch, so a failed attempt leaves nothing behind for the next. The fields
 * then pass through to_seconds, which checks their ranges before the calendar arithmetic. The
 * weekday must be a known name but is not compared with the date.
 */
#include "pellam/xbl/http_date.hpp"

#include <array>

#include "pellam/xbl/civil_time.hpp"

namespace pellam::xbl {
namespace {

constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                       "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  bool done() const { return s_.empty(); }

  // Consumes t only on a full match; otherwise the position stays put, so name() can try the next
  // entry and asctime_date the other day form.
  bool lit(std::string_view t) {
    if (!s_.starts_with(t)) return false;
    s_.remove_prefix(t.size());
    return true;
  }

  // A failed read leaves the position unchanged but may already have overwritten out.
  bool digits(int n, int& out) {
    if (s_.size() < static_cast<std::size_t>(n)) return false;
    out = 0;
    for (int i = 0; i < n; ++i) {
      char c = s_[i];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    s_.remove_prefix(n);
    return true;
  }

  template <std::size_t N>
  bool name(const std::array<std::string_view, N>& names, int& index) {
    for (std::size_t i = 0; i < N; ++i)
      if (lit(names[i])) {
        index = static_cast<int>(i);
        return true;
      }
    return false;
  }

 private:
  std::string_view s_;
};

bool time_of_day(Cursor& c, int& h, int& m, int& s) {
  return c.digits(2, h) && c.lit(":") && c.digits(2, m) && c.lit(":") && c.digits(2, s);
}

// The month test has to come first, because days_in_month indexes its table with month - 1.
std::optional<std::int64_t> to_seconds(int year, int month, int day, int h, int m, int s) {
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  // Second 60 is let through for leap seconds and simply adds up: 23:59:60 gives the same value as
  // 00:00:00 of the next day.
  if (h > 23 || m > 59 || s > 60) return std::nullopt;
  return days_from_civil(year, month, day) * 86400 + h * 3600 + m * 60 + s;
}

std::optional<std::int64_t> imf_fixdate(std::string_view v) {
  Cursor c(v);
  int wd = 0, day = 0, month = 0, year = 0, h = 0, m = 0, s = 0;
  if (!c.name(kDays, wd) || !c.lit(", ") || !c.digits(2, day) || !c.lit(" ") || !c.name(kMonths, month) ||
      !c.lit(" ") || !c.digits(4, year) || !c.lit(" ") || !time_of_day(c, h, m, s) || !c.lit(" GMT") || !c.done())
    return std::nullopt;
  return to_seconds(year, month + 1, day, h, m, s);
}

std::optional<std::int64_t> rfc850_date(std::string_view v, int current_year) {
  Cursor c(v);
  int wd = 0, day = 0, month = 0, yy = 0, h = 0, m = 0, s = 0;
  if (!c.name(kLongDays, wd) || !c.lit(", ") || !c.digits(2, day) || !c.lit("-") || !c.name(kMonths, month) ||
      !c.lit("-") || !c.digits(2, yy) || !c.lit(" ") || !time_of_day(c, h, m, s) || !c.lit(" GMT") || !c.done())
    return std::nullopt;
  // With current_year 2024, "74" becomes 2074 and stays, while "75" becomes 2075, passes the
  // 50-year limit and drops to 1975.
  int year = current_year - current_year % 100 + yy;
  if (year > current_year + 50) year -= 100;
  return to_seconds(year, month + 1, day, h, m, s);
}

std::optional<std::int64_t> asctime_date(std::string_view v) {
  Cursor c(v);
  int wd = 0, day = 0, month = 0, year = 0, h = 0, m = 0, s = 0;
  if (!c.name(kDays, wd) || !c.lit(" ") || !c.name(kMonths, month) || !c.lit(" ")) return std::nullopt;
  // A one-digit day is padded with a second space, as in "Nov  6", against "Nov 16" for two
  // digits.
  if (c.lit(" ")) {
    if (!c.digits(1, day)) return std::nullopt;
  } else if (!c.digits(2, day)) {
    return std::nullopt;
  }
  if (!c.lit(" ") || !time_of_day(c, h, m, s) || !c.lit(" ") || !c.digits(4, year) || !c.done()) return std::nullopt;
  return to_seconds(year, month + 1, day, h, m, s);
}

}  // namespace

std::optional<std::int64_t> parse_http_date(std::string_view value, int current_year) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (auto t = imf_fixdate(value)) return t;
  if (auto t = rfc850_date(value, current_year)) return t;
  return asctime_date(value);
}

}  // namespace pellam::xbl
