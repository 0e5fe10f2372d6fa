// HTTP-date values (the Date header): IMF-fixdate and the obsolete RFC 850
// and asctime forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pellam::xbl {

// Seconds since the Unix epoch, or nothing when the value is not an
// HTTP-date. Spaces and tabs around the value are ignored. A two-digit RFC
// 850 year is placed in the century that puts it no more than 50 years after
// `current_year`.
std::optional<std::int64_t> parse_http_date(std::string_view value, int current_year);

}  // namespace pellam::xbl
