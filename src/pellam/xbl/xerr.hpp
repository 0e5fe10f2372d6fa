// Xbox Live's XErr codes: reading the "X-Err" header, and turning a code
// into the XboxLive error with the code's name and user message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pellam/msa/auth_error.hpp"
#include "platform/http/headers.hpp"

namespace pellam::xbl {

// The web pages that some user messages send the user to.
struct XerrPages {
  std::string family_settings;  // guardian permissions page
  std::string xbox_live;        // where an Xbox profile is made and the terms accepted
  std::string account_sign_in;  // Microsoft account sign-in page
};

struct XerrRow {
  std::uint64_t code;
  std::string_view name;
};

// The known codes and their names, ascending.
std::vector<XerrRow> xerr_table();

// The code of the first "X-Err" header: an optional "+" and decimal digits
// that fit 64 unsigned bits, in a value of tab and visible ASCII only.
// Anything else, or no header, gives no code.
std::optional<std::uint64_t> parse_xerr_header(const platform::http::Headers& headers);
std::optional<std::uint64_t> parse_xerr_value(std::string_view value);

// The XboxLive error of `code`, named from the table, or "XERR_0x%08X" with
// "An unknown error occurred" for a code the table does not hold.
AuthError xerr_description(std::uint16_t status, std::uint64_t code, const XerrPages& pages);

}  // namespace pellam::xbl
