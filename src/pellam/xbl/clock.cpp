#include "pellam/xbl/clock.hpp"

#include <chrono>

#include "pellam/xbl/http_date.hpp"

namespace pellam::xbl {
namespace {

std::int64_t local_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int year_of(std::int64_t unix_ms) {
  auto days = std::chrono::sys_days(std::chrono::floor<std::chrono::days>(std::chrono::milliseconds(unix_ms)));
  return static_cast<int>(std::chrono::year_month_day(days).year());
}

}  // namespace

std::int64_t offset_from_date(std::optional<std::string_view> date, std::int64_t now_ms) {
  if (!date) return 0;
  for (char c : *date) {
    auto u = static_cast<unsigned char>(c);
    if (u != '\t' && (u < 0x20 || u > 0x7E)) return 0;
  }
  auto server_s = parse_http_date(*date, year_of(now_ms));
  if (!server_s) return 0;
  // Integer division truncates toward zero in both directions.
  return (*server_s * 1000 - now_ms) / 1000;
}

namespace {

// One measurement; never fails, every fault gives 0.
platform::runtime::Task<platform::Result<std::int64_t>> measure(platform::http::Client client, std::string base) {
  auto request = platform::http::Request::get(base + "/");
  request.total_timeout = std::chrono::seconds(30);
  auto response = co_await client.send(std::move(request));
  std::int64_t offset = 0;
  if (response) {
    std::optional<std::string> date = response->header("Date");
    if (date) offset = offset_from_date(std::string_view(*date), local_now_ms());
  }
  co_return offset;
}

}  // namespace

platform::runtime::Task<std::int64_t> ClockOffsetCell::get(platform::http::Client client,
                                                           std::string sign_in_base) const {
  // The initialiser only builds the task; the task owns copies of its inputs.
  // It is made before the co_await: a temporary inside the awaited
  // expression is not destroyed reliably by GCC 12.
  platform::runtime::OnceCell<std::int64_t>::Init init = [client, base = std::move(sign_in_base)] {
    return measure(client, base);
  };
  auto measured = co_await cell_.get_or_init(std::move(init));
  co_return measured ? *measured : 0;
}

const ClockOffsetCell& process_clock_offset() {
  static const ClockOffsetCell cell;
  return cell;
}

}  // namespace pellam::xbl
