/*
 * Lower-cases text in two tiers: plain ASCII is mapped byte by byte, and text with non-ASCII
 * characters goes through an ICU case map. to_lower repairs its input first, so ICU gets
 * well-formed UTF-8, and it falls back to ascii_lower when ICU fails. The ASCII comparisons rest
 * on the one-character ascii_lower and need no ICU.
 */
#include "platform/text/case.hpp"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <memory>

#include "platform/text/utf8.hpp"

namespace platform::text {

namespace {

struct CaseMapDeleter {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

bool has_upper_ascii_or_non_ascii(std::string_view s) {
  for (char c : s)
    if ((c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

}  // namespace

std::string to_lower(std::string_view input) {
  // ASCII without capitals is its own lower-case form, so it skips both the repair and ICU.
  if (!has_upper_ascii_or_non_ascii(input)) return std::string(input);
  const std::string valid = to_valid_utf8(input);
  bool non_ascii = false;
  for (char c : valid) non_ascii |= static_cast<unsigned char>(c) >= 0x80;
  if (!non_ascii) return ascii_lower(valid);

  // The root locale ("") gives the language-independent mapping, including
  // the Final_Sigma context and the unconditional special casings.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, CaseMapDeleter> map(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
  if (U_FAILURE(status) || !map) return ascii_lower(valid);
  // A first guess with room for growth: 10 bytes of input get 10 + 5 + 16 = 31.
  std::string out(valid.size() + valid.size() / 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), valid.data(),
                                     static_cast<int32_t>(valid.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU reports the full length needed, so the second attempt has room; the extra
      // byte is for the terminator.
      out.assign(static_cast<std::size_t>(n) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) break;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return ascii_lower(valid);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool istarts_with_ascii(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals_ascii(s.substr(0, prefix.size()), prefix);
}

}  // namespace platform::text
