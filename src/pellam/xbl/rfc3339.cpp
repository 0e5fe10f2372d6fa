/*
 * Parses an RFC 3339 timestamp into Unix milliseconds in a single pass. The cursor's readers
 * return a reason as text, empty for success, and the STEP and RANGE macros turn a failure into an
 * early return from the parser. Fields are range-checked as they are read, while the length of the
 * month is checked only after the whole text has been consumed. The offset is subtracted at the
 * end to reach UTC.
 */
#include "pellam/xbl/rfc3339.hpp"

#include "pellam/xbl/civil_time.hpp"

namespace pellam::xbl {
namespace {

constexpr std::string_view kOutOfRange = "input is out of range";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kShort = "premature end of input";
constexpr std::string_view kTrailing = "trailing input";

// Reads the text left to right; the first problem met is the one reported.
class Rfc3339Cursor {
 public:
  explicit Rfc3339Cursor(std::string_view text) : s_(text) {}

  bool at_end() const { return i_ >= s_.size(); }
  // Needs at_end() to be false; the callers test that first.
  char peek() const { return s_[i_]; }
  std::string_view rest() const { return s_.substr(i_); }
  void advance(std::size_t n = 1) { i_ += n; }

  // Exactly n decimal digits.
  std::string_view digits(int n, int& out) {
    out = 0;
    for (int k = 0; k < n; ++k) {
      if (at_end()) return kShort;
      char c = peek();
      if (c < '0' || c > '9') return kInvalid;
      out = out * 10 + (c - '0');
      advance();
    }
    return {};
  }

  // One character out of `allowed`.
  std::string_view one_of(std::string_view allowed) {
    if (at_end()) return kShort;
    if (allowed.find(peek()) == std::string_view::npos) return kInvalid;
    advance();
    return {};
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

// Returns from the function that uses it, not just from the block. The do/while wrapper makes the
// macro a single statement, so it is followed by a semicolon like a call.
#define STEP(expr)                                                              \
  do {                                                                          \
    std::string_view step_reason = (expr);                                      \
    if (!step_reason.empty()) return std::unexpected(std::string(step_reason)); \
  } while (0)

#define RANGE(cond)                                                \
  do {                                                             \
    if (!(cond)) return std::unexpected(std::string(kOutOfRange)); \
  } while (0)

}  // namespace

std::expected<std::int64_t, std::string> parse_rfc3339_millis(std::string_view text) {
  Rfc3339Cursor c(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  STEP(c.digits(4, year));
  STEP(c.one_of("-"));
  STEP(c.digits(2, month));
  RANGE(month >= 1 && month <= 12);
  STEP(c.one_of("-"));
  STEP(c.digits(2, day));
  // A coarse limit for now. 2023-02-30 passes here and is refused by the days_in_month check
  // further down, after any syntax error in the rest of the text.
  RANGE(day >= 1 && day <= 31);
  STEP(c.one_of("Tt "));
  STEP(c.digits(2, hour));
  RANGE(hour <= 23);
  STEP(c.one_of(":"));
  STEP(c.digits(2, minute));
  RANGE(minute <= 59);
  STEP(c.one_of(":"));
  STEP(c.digits(2, second));
  RANGE(second <= 60);

  std::int64_t millis = 0;
  if (!c.at_end() && c.peek() == '.') {
    c.advance();
    if (c.at_end()) return std::unexpected(std::string(kShort));
    int count = 0;
    while (!c.at_end() && c.peek() >= '0' && c.peek() <= '9') {
      // Digits past the third are consumed but dropped, so .1239 gives 123 ms without rounding.
      // Shorter fractions are scaled up below: .5 becomes 500.
      if (count < 3) millis = millis * 10 + (c.peek() - '0');
      ++count;
      c.advance();
    }
    if (count == 0) return std::unexpected(std::string(kInvalid));
    for (; count < 3; ++count) millis *= 10;
  }

  std::int64_t offset_seconds = 0;
  // The zone is mandatory; a timestamp that stops after the seconds or the fraction is an error,
  // not local time.
  if (c.at_end()) return std::unexpected(std::string(kShort));
  if (c.peek() == 'Z' || c.peek() == 'z') {
    c.advance();
  } else {
    int sign = 0;
    if (c.peek() == '+') {
      sign = 1;
      c.advance();
    } else if (c.peek() == '-') {
      sign = -1;
      c.advance();
    } else if (c.rest().starts_with("\xE2\x88\x92")) {  // U+2212 MINUS SIGN
      sign = -1;
      // The sign takes three bytes in UTF-8.
      c.advance(3);
    } else {
      return std::unexpected(std::string(kInvalid));
    }
    int oh = 0, om = 0;
    STEP(c.digits(2, oh));
    RANGE(oh <= 23);
    STEP(c.one_of(":"));
    STEP(c.digits(2, om));
    RANGE(om <= 59);
    // Positive means ahead of UTC, hence the later subtraction: 12:00:00+02:00 gives 7200 here and
    // ends as 10:00:00 UTC.
    offset_seconds = sign * (oh * 3600 + om * 60);
  }
  if (!c.at_end()) return std::unexpected(std::string(kTrailing));
  // The month was already held to 1..12, which the table lookup relies on.
  RANGE(day <= days_in_month(year, month));

  std::int64_t extra_ms = 0;
  // A leap second becomes second 59 plus 1000 ms, so 23:59:60.250Z equals 00:00:00.250Z of the
  // next day.
  if (second == 60) {
    second = 59;
    extra_ms = 1000;
  }
  std::int64_t seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second -
                         offset_seconds;
  return seconds * 1000 + millis + extra_ms;
}

}  // namespace pellam::xbl
