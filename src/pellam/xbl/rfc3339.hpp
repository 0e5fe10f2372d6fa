// RFC 3339 date-times, as Xbox Live writes the expiry of its tokens.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace pellam::xbl {

// Milliseconds since the Unix epoch (UTC) of an RFC 3339 date-time, or the
// reason it does not parse: "input is out of range", "input contains invalid
// characters", "premature end of input" or "trailing input". Fraction digits
// below the millisecond are dropped; second 60 counts as 59 plus one second.
std::expected<std::int64_t, std::string> parse_rfc3339_millis(std::string_view text);

}  // namespace pellam::xbl
