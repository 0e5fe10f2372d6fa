/*
 * Turns the host of a URL into its normalized text and converts IP addresses between text and
 * numbers. parse_host picks the path: brackets lead to parse_ipv6, a non-special host is checked
 * and percent-encoded, and the others are percent-decoded, repaired and run through
 * domain_to_ascii. If ends_in_number then holds, parse_ipv4_url must accept the result.
 * parse_ip_address is a separate, stricter entry that stores the address bytes with the most
 * significant first.
 */
#include "platform/url/host.hpp"

#include <unicode/uidna.h>

#include <vector>

#include "platform/crypto/hex.hpp"
#include "platform/text/case.hpp"
#include "platform/text/utf8.hpp"
#include "platform/url/percent.hpp"

namespace platform::url {

namespace {

using platform::crypto::hex_digit_value;
using platform::crypto::is_hex_digit;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Keeps empty parts, so the result has at least one element and callers may use back(): "a..b"
// gives "a", "" and "b".
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// One IPv4 part; values that no longer fit are capped above 2^32 so the
// range checks still refuse them.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    // With nothing after the prefix, the loop below does not run and "0x" reads as 0.
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    // The leading zero selects octal: "010" reads as 8, while "08" fails on its last digit.
    radix = 8;
    s.remove_prefix(1);
  }
  std::uint64_t v = 0;
  for (char c : s) {
    int d;
    if (radix == 16 && is_hex_digit(c))
      d = hex_digit_value(c);
    else if (radix == 10 && is_digit(c))
      d = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7')
      d = c - '0';
    else
      return std::nullopt;
    v = v * radix + d;
    // Capping after each digit keeps v * radix at 2^44 or less, so a long part cannot wrap 64
    // bits.
    if (v > (1ull << 40)) v = 1ull << 40;
  }
  return v;
}

bool is_forbidden_host(unsigned char c) {
  switch (c) {
    case 0:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

bool is_forbidden_domain(unsigned char c) { return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F; }

// The last label (ignoring one empty trailing label) is all digits or a
// hexadecimal IPv4 number: then the host must parse as an IPv4 address.
bool ends_in_number(std::string_view s) {
  auto parts = split_dots(s);
  // In "1.2.3.4." the trailing empty label is dropped and "4" is tested; a lone empty label means
  // an empty host.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits &= is_digit(c);
    // Decimal digits are enough, even for "09", which parse_ipv4_url then refuses as octal, so the
    // host fails instead of passing as a name.
    if (digits) return true;
  }
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    for (char c : last.substr(2))
      if (!is_hex_digit(c)) return false;
    return true;
  }
  return false;
}

// Plain ASCII names skip ICU, but an "xn--" label goes through it so that its Punycode is checked.
bool needs_idna(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  for (std::string_view label : split_dots(s))
    if (text::istarts_with_ascii(label, "xn--")) return true;
  return false;
}

// UTS #46 processing with the URL Standard's options: non-transitional,
// CheckBidi and CheckJoiners on, no STD3 rules. The instance is immutable
// and safe to share between threads.
const UIDNA* uts46() {
  // Opened once, on first use; a failure is kept as null, so later calls do not try again.
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    return U_SUCCESS(status) ? p : nullptr;
  }();
  return idna;
}

// CheckHyphens and VerifyDnsLength are off, so these findings are not errors.
constexpr uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                        UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                        UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

}  // namespace

Result<std::uint32_t> parse_ipv4_url(std::string_view s) {
  auto parts = split_dots(s);
  // One trailing dot is allowed, but a lone empty part stays and makes ipv4_number fail.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("IPv4 address with too many parts");
  std::vector<std::uint64_t> numbers;
  for (std::string_view p : parts) {
    auto n = ipv4_number(p);
    if (!n) return fail("invalid IPv4 number");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return fail("IPv4 part out of range");
  const std::size_t n = numbers.size();
  // The last part fills the bytes the others leave. With two parts its limit is 2^24, so "127.1"
  // becomes 127 * 2^24 + 1, which is 127.0.0.1.
  if (numbers.back() >= (1ull << (8 * (5 - n)))) return fail("IPv4 address out of range");
  std::uint64_t v = numbers.back();
  for (std::size_t i = 0; i + 1 < n; ++i) v += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(v);
}

Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> a{};
  int group = 0;
  int compress = -1;
  std::size_t p = 0;
  // Reading past the end yields a zero character, which matches no test below, so lookahead needs
  // no bounds check.
  auto c = [&](std::size_t i) -> char { return i < in.size() ? in[i] : '\0'; };
  auto bad = [] { return fail("invalid IPv6 address"); };
  if (c(p) == ':') {
    if (c(p + 1) != ':') return bad();
    p += 2;
    // The "::" takes one group of its own, which stays zero, and compress marks the group after
    // it.
    compress = ++group;
  }
  while (p < in.size()) {
    if (group == 8) return bad();
    // The colon that follows a group is already consumed, so one found here completes a "::",
    // which may occur once.
    if (c(p) == ':') {
      if (compress != -1) return bad();
      ++p;
      compress = ++group;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && p < in.size() && is_hex_digit(in[p])) {
      value = value * 16 + hex_digit_value(in[p]);
      ++p;
      ++length;
    }
    if (c(p) == '.') {
      if (length == 0) return bad();
      // The digits just read were the first decimal part of an IPv4 tail, so step back and read
      // them again in base 10.
      p -= length;
      // The tail fills two groups, so two must still be free.
      if (group > 6) return bad();
      int seen = 0;
      while (p < in.size()) {
        int v4 = -1;
        if (seen > 0) {
          if (c(p) == '.' && seen < 4)
            ++p;
          else
            return bad();
        }
        if (!is_digit(c(p))) return bad();
        while (is_digit(c(p))) {
          int d = c(p) - '0';
          if (v4 == -1)
            v4 = d;
          else if (v4 == 0)
            return bad();
          else
            v4 = v4 * 10 + d;
          if (v4 > 255) return bad();
          ++p;
        }
        // Two parts share a group: 192 and then 168 give 192 * 256 + 168 = 0xC0A8.
        a[group] = static_cast<std::uint16_t>(a[group] * 0x100 + v4);
        ++seen;
        if (seen == 2 || seen == 4) ++group;
      }
      if (seen != 4) return bad();
      break;
    } else if (c(p) == ':') {
      ++p;
      // A single colon at the end is an error; "1::" passes because its second colon is read at
      // the top of the loop.
      if (p >= in.size()) return bad();
    } else if (p < in.size()) {
      return bad();
    }
    a[group] = static_cast<std::uint16_t>(value);
    ++group;
  }
  // Moves the groups after the gap to the end, last one first, swapping zeros into their places.
  // For "::1", compress is 1 and group is 2, so one swap takes the 1 from a[1] to a[7].
  if (compress != -1) {
    int swaps = group - compress;
    group = 7;
    while (group != 0 && swaps > 0) {
      std::swap(a[group], a[compress + swaps - 1]);
      --group;
      --swaps;
    }
  } else if (group != 8) {
    return bad();
  }
  return a;
}

std::string serialize_ipv4(std::uint32_t a) {
  return std::to_string(a >> 24) + '.' + std::to_string((a >> 16) & 0xFF) + '.' + std::to_string((a >> 8) & 0xFF) +
         '.' + std::to_string(a & 0xFF);
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
  // Starting at length 1 leaves a lone zero group uncompressed, and the strict comparison below
  // keeps the first of equally long runs.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // After an earlier group its colon is already written, so one more completes the "::".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string group;
    unsigned v = a[i];
    do {
      group.insert(group.begin(), kHex[v & 0xF]);
      v >>= 4;
    } while (v);
    out += group;
    if (i != 7) out += ':';
  }
  return out;
}

std::optional<IpAddress> parse_ip_address(std::string_view s) {
  if (s.find(':') != std::string_view::npos) {
    auto v6 = parse_ipv6(s);
    if (!v6) return std::nullopt;
    IpAddress ip;
    ip.v6 = true;
    for (int i = 0; i < 8; ++i) {
      ip.bytes[2 * i] = static_cast<std::uint8_t>((*v6)[i] >> 8);
      ip.bytes[2 * i + 1] = static_cast<std::uint8_t>((*v6)[i] & 0xFF);
    }
    return ip;
  }
  auto parts = split_dots(s);
  if (parts.size() != 4) return std::nullopt;
  IpAddress ip;
  for (int i = 0; i < 4; ++i) {
    std::string_view p = parts[i];
    if (p.empty() || p.size() > 3 || (p.size() > 1 && p[0] == '0')) return std::nullopt;
    int v = 0;
    for (char c : p) {
      if (!is_digit(c)) return std::nullopt;
      v = v * 10 + (c - '0');
    }
    if (v > 255) return std::nullopt;
    ip.bytes[i] = static_cast<std::uint8_t>(v);
  }
  return ip;
}

std::string ip_address_text(const IpAddress& ip) {
  const auto& b = ip.bytes;
  if (!ip.v6)
    return serialize_ipv4(std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3]);
  std::array<std::uint16_t, 8> groups{};
  for (std::size_t i = 0; i < 8; ++i) groups[i] = static_cast<std::uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
  return serialize_ipv6(groups);
}

Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string out;
  if (!needs_idna(domain)) {
    out = text::ascii_lower(domain);
  } else {
    const UIDNA* idna = uts46();
    if (!idna) return fail("IDNA processing is unavailable");
    // Keeps the buffer size below within int32_t: 0x7FFFFFF * 4 + 64 is under 2^30.
    if (domain.size() > 0x7FFFFFF) return fail("host too long");
    out.assign(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                         static_cast<int32_t>(out.size()), &info, &status);
      if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
        out.assign(static_cast<std::size_t>(n) + 1, '\0');
        continue;
      }
      if (U_FAILURE(status)) return fail("invalid domain name");
      // ICU reports bad labels in info.errors while status still shows success, so both are
      // checked.
      if (info.errors & ~kIgnoredIdnaErrors) return fail("invalid domain name");
      out.resize(static_cast<std::size_t>(n));
      break;
    }
  }
  if (out.empty()) return fail("empty host");
  // Checked after the mapping, because IDNA can produce a forbidden character: the full-width
  // solidus U+FF0F becomes "/".
  for (char c : out)
    if (is_forbidden_domain(static_cast<unsigned char>(c))) return fail("forbidden character in host");
  return out;
}

Result<std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return fail("unclosed IPv6 address");
    auto a = TRY(parse_ipv6(input.substr(1, input.size() - 2)));
    return "[" + serialize_ipv6(a) + "]";
  }
  if (!special) {
    for (char c : input)
      if (is_forbidden_host(static_cast<unsigned char>(c))) return fail("forbidden character in host");
    return percent_encode(input, EncodeSet::c0_control);
  }
  // Decoding comes first so that escaped non-ASCII letters are mapped like literal ones.
  const std::string domain = text::to_valid_utf8(percent_decode(input));
  std::string ascii = TRY(domain_to_ascii(domain));
  // Tested on the mapped form, so full-width digits count as numbers too.
  if (ends_in_number(ascii)) return serialize_ipv4(TRY(parse_ipv4_url(ascii)));
  return ascii;
}

}  // namespace platform::url
