// The server-clock offset that corrects the timestamps of signed Xbox Live
// requests: measured once per process from the Date header of the Microsoft
// account sign-in site, 0 when the measurement fails, and kept either way.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/client.hpp"
#include "platform/runtime/once_cell.hpp"
#include "platform/runtime/runtime.hpp"

namespace pellam::xbl {

// Whole seconds from the local clock to the server's, truncated toward zero
// (positive when the server is ahead). `date` is the Date header's value;
// nothing, a value with characters outside tab and visible ASCII, or one
// that is no HTTP-date gives 0.
std::int64_t offset_from_date(std::optional<std::string_view> date, std::int64_t local_now_ms);

// A cell that measures the offset on first use and then always answers the
// stored value. Concurrent first callers send one request between them.
class ClockOffsetCell {
 public:
  // GET "/" of `sign_in_base` (a base URL, no trailing slash) with `client`,
  // 30-second time-out, any status, body unused.
  platform::runtime::Task<std::int64_t> get(platform::http::Client client, std::string sign_in_base) const;
  std::optional<std::int64_t> peek() const { return cell_.get(); }

 private:
  platform::runtime::OnceCell<std::int64_t> cell_;
};

// The process-wide cell, shared by every account manager (a handle: copies
// share the one value).
const ClockOffsetCell& process_clock_offset();

}  // namespace pellam::xbl
