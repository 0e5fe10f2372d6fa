/*
 * Reads the number in an "X-Err" header and turns it into an error that a user can understand. The
 * header text is parsed strictly into a 64-bit code, which a binary search then looks up in a
 * constant table. A row's message is either finished text, empty for the general wording, or a
 * marker that is replaced by a sentence holding one of the caller's page addresses. Codes outside
 * the table still give an error, named after their hexadecimal value.
 */
#include "pellam/xbl/xerr.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

namespace pellam::xbl {
namespace {

constexpr std::string_view kUnknown = "An unknown error occurred";

// Rows whose message embeds a page address are marked by these texts and
// completed in xerr_description.
constexpr std::string_view kFamilyMarker =
    "\x01"
    "family";
// The literal is split because a hex escape takes in every hex digit that follows: written as one
// piece, the "c" would join it and give the single character 0x1C.
constexpr std::string_view kCreateMarker =
    "\x01"
    "create";
constexpr std::string_view kTermsMarker =
    "\x01"
    "terms";
constexpr std::string_view kAgeMarker =
    "\x01"
    "age";

// The views point at string literals, so rows can be copied and handed out without owning any
// text.
struct Row {
  std::uint64_t code;
  std::string_view name;
  // Empty: "An unknown error occurred"; a marker: a text with a page address.
  std::string_view message;
};

// Rows must stay in ascending order of code, since xerr_description searches them by halves. The
// array size must match the number of rows: a larger one would add zeroed rows at the end and
// break that order.
constexpr std::array<Row, 47> kTable = {{
    {0x8015DC00, "XO_E_DEVMODE_NOT_AUTHORIZED", {}},
    {0x8015DC01, "XO_E_SYSTEM_UPDATE_REQUIRED", {}},
    {0x8015DC02, "XO_E_CONTENT_UPDATE_REQUIRED", {}},
    {0x8015DC03, "XO_E_ENFORCEMENT_BAN",
     "Your account was banned by Xbox for violating one or more Community Standards for Xbox."},
    {0x8015DC04, "XO_E_THIRD_PARTY_BAN", {}},
    {0x8015DC05, "XO_E_ACCOUNT_PARENTALLY_RESTRICTED", kFamilyMarker},
    {0x8015DC06, "XO_E_DEVICE_SUBSCRIPTION_NOT_ACTIVATED", {}},
    {0x8015DC08, "XO_E_ACCOUNT_BILLING_MAINTENANCE_REQUIRED", {}},
    {0x8015DC09, "XO_E_ACCOUNT_CREATION_REQUIRED", kCreateMarker},
    {0x8015DC0A, "XO_E_ACCOUNT_TERMS_OF_USE_NOT_ACCEPTED", kTermsMarker},
    {0x8015DC0B, "XO_E_ACCOUNT_COUNTRY_NOT_AUTHORIZED",
     "Your account is from a country where Xbox Live is not available/banned."},
    {0x8015DC0C, "XO_E_ACCOUNT_AGE_VERIFICATION_REQUIRED", kAgeMarker},
    {0x8015DC0D, "XO_E_ACCOUNT_CURFEW",
     "Your account has reached its limit for playtime. Your account has been blocked from logging in."},
    {0x8015DC0E, "XO_E_ACCOUNT_CHILD_NOT_IN_FAMILY",
     "Your account is a child (under 18) and cannot proceed unless the account is added to a Family by an adult."},
    {0x8015DC0F, "XO_E_ACCOUNT_CSV_TRANSITION_REQUIRED", {}},
    {0x8015DC10, "XO_E_ACCOUNT_MAINTENANCE_REQUIRED", {}},
    {0x8015DC11, "XO_E_ACCOUNT_TYPE_NOT_ALLOWED", {}},
    {0x8015DC12, "XO_E_CONTENT_ISOLATION", {}},
    {0x8015DC13, "XO_E_ACCOUNT_NAME_CHANGE_REQUIRED", {}},
    {0x8015DC14, "XO_E_DEVICE_CHALLENGE_REQUIRED", {}},
    {0x8015DC16, "XO_E_SIGNIN_COUNT_BY_DEVICE_TYPE_EXCEEDED", {}},
    {0x8015DC17, "XO_E_PIN_CHALLENGE_REQUIRED", {}},
    {0x8015DC18, "XO_E_RETAIL_ACCOUNT_NOT_ALLOWED", {}},
    {0x8015DC19, "XO_E_SANDBOX_NOT_ALLOWED", {}},
    {0x8015DC1A, "XO_E_ACCOUNT_SERVICE_UNAVAILABLE_UNKNOWN_USER", {}},
    {0x8015DC1B, "XO_E_GREEN_SIGNED_CONTENT_NOT_AUTHORIZED", {}},
    {0x8015DC1C, "XO_E_CONTENT_NOT_AUTHORIZED", {}},
    {0x8015DC20, "XO_E_EXPIRED_DEVICE_TOKEN", {}},
    {0x8015DC21, "XO_E_EXPIRED_TITLE_TOKEN", {}},
    {0x8015DC22, "XO_E_EXPIRED_USER_TOKEN", {}},
    {0x8015DC23, "XO_E_INVALID_DEVICE_TOKEN", {}},
    {0x8015DC24, "XO_E_INVALID_TITLE_TOKEN", {}},
    {0x8015DC25, "XO_E_INVALID_USER_TOKEN", {}},
    {0x87DD0003, "AM_E_XASD_UNEXPECTED", {}},
    {0x87DD0004, "AM_E_XASU_UNEXPECTED", {}},
    {0x87DD0005, "AM_E_XAST_UNEXPECTED", {}},
    {0x87DD0006, "AM_E_XSTS_UNEXPECTED", {}},
    {0x87DD0007, "AM_E_XDEVICE_UNEXPECTED", {}},
    {0x87DD0008, "AM_E_DEVMODE_NOT_AUTHORIZED", {}},
    {0x87DD0009, "AM_E_NOT_AUTHORIZED", {}},
    {0x87DD000A, "AM_E_FORBIDDEN", {}},
    {0x87DD000B, "AM_E_UNKNOWN_TARGET", {}},
    {0x87DD000C, "AM_E_INVALID_NSAL_DATA", {}},
    {0x87DD000D, "AM_E_TITLE_NOT_AUTHENTICATED", {}},
    {0x87DD000E, "AM_E_TITLE_NOT_AUTHORIZED", {}},
    {0x87DD000F, "AM_E_DEVICE_NOT_AUTHENTICATED", {}},
    {0x87DD0010, "AM_E_INVALID_USER_INDEX", {}},
}};

// Markers are compared before the plain return at the end, so their control character does not
// reach the user. A new marker needs its own branch here, or its raw text would be shown as the
// message.
std::string user_message(std::string_view stored, const XerrPages& pages) {
  if (stored.empty()) return std::string(kUnknown);
  if (stored == kFamilyMarker)
    return "Your account is currently restricted and your guardian has not given you permission to play online. "
           "Login to " +
           pages.family_settings + " and have your guardian change your permissions.";
  if (stored == kCreateMarker)
    return "Your account doesn't have an Xbox profile. Please create one at " + pages.xbox_live;
  if (stored == kTermsMarker)
    return "Your account has not accepted Xbox's Terms of Service. Please login at " + pages.xbox_live +
           " and accept them.";
  if (stored == kAgeMarker)
    return "Your account requires proof of age. Please login to " + pages.account_sign_in +
           " and provide proof of age.";
  return std::string(stored);
}

}  // namespace

std::vector<XerrRow> xerr_table() {
  std::vector<XerrRow> rows;
  rows.reserve(kTable.size());
  // Only code and name are copied out; the message stays behind because it may be a marker.
  for (const auto& row : kTable) rows.push_back({row.code, row.name});
  return rows;
}

std::optional<std::uint64_t> parse_xerr_value(std::string_view value) {
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    // The cast makes octets from 0x80 up compare as large values even where char is signed. Space
    // and tab pass here but fail the digit check below, so "12 " gives no code.
    if (u != '\t' && (u < 0x20 || u > 0x7E)) return std::nullopt;
  }
  // Only one sign is taken off: "+5" gives 5, "++5" fails at the second sign, and "+" alone is
  // caught by the empty check that follows.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so `n` cannot wrap. With n = 1844674407370955161, a next digit 5
    // gives exactly UINT64_MAX and is accepted, while 6 lowers the limit to 1844674407370955160
    // and is refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

std::optional<std::uint64_t> parse_xerr_header(const platform::http::Headers& headers) {
  auto value = headers.get("X-Err");
  // A missing header and an unreadable one look alike to the caller: both give nullopt.
  if (!value) return std::nullopt;
  return parse_xerr_value(*value);
}

AuthError xerr_description(std::uint16_t status, std::uint64_t code, const XerrPages& pages) {
  auto it = std::lower_bound(kTable.begin(), kTable.end(), code,
                             [](const Row& row, std::uint64_t c) { return row.code < c; });
  // The search stops at the first row that is not below `code`, which need not be a match:
  // 0x8015DC07 lands on the row of 0x8015DC08. A code above the last row gives end(), which must
  // be ruled out before the row is read.
  if (it != kTable.end() && it->code == code)
    return AuthError::xbox_live(status, code, std::string(it->name), user_message(it->message, pages));
  // Eight digits is a minimum, not a cut: 5 becomes "XERR_0x00000005", and a code above 32 bits
  // shows all its digits.
  return AuthError::xbox_live(status, code, fmt::format("XERR_0x{:08X}", code), std::string(kUnknown));
}

}  // namespace pellam::xbl
