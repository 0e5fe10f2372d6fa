/*
 * Pull decoder for JSON text: callers ask for the value they expect, and each call moves one
 * cursor, pos_, forward over a borrowed buffer. Scalars are read in one call, while containers are
 * opened, stepped through with next_element or next_key plus colon, and closed with end_seq or
 * end_map, which consume the closing bracket. Methods return false on failure, and the first
 * failure recorded is the one error() turns into a message. read_value builds a whole Value on the
 * same steps, and skip_value passes over one without building it. A caller that wants exactly one
 * value must finish with end(), as parse and check_skippable do.
 */
#include "platform/json/decoder.hpp"

#include <charconv>
#include <cmath>
#include <unordered_map>

#include "platform/crypto/hex.hpp"
#include "platform/json/writer.hpp"
#include "platform/text/quote.hpp"

namespace platform::json {

namespace {

constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kEofString = "EOF while parsing a string";

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Length of the valid UTF-8 sequence at p (1 to 4), or 0 when invalid.
std::size_t utf8_length(const unsigned char* p, std::size_t avail) {
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  auto cont = [&](std::size_t i) { return i < avail && (p[i] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (avail < 2) return 0;
    unsigned char c1 = p[1];
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 > 0x9F) return 0;  // surrogates
    return cont(1) && cont(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (avail < 2) return 0;
    unsigned char c1 = p[1];
    if (c == 0xF0 && c1 < 0x90) return 0;
    // F4 8F BF BF is U+10FFFF, the last code point, so a larger second byte after F4 would encode
    // a value beyond Unicode.
    if (c == 0xF4 && c1 > 0x8F) return 0;
    return cont(1) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// Does not check for surrogates or for values above U+10FFFF; parse_escape rules both out before
// calling. Example: U+20AC takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Joins the names for an error message: two names give "`a` or `b`", three give "one of `a`, `b`,
// `c`". An empty list would leave a bare "one of ", so read_variant words that case itself.
std::string one_of(const std::string_view* names, std::size_t count) {
  auto q = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  if (count == 1) return q(names[0]);
  if (count == 2) return q(names[0]) + " or " + q(names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ", ";
    out += q(names[i]);
  }
  return out;
}

}  // namespace

std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::u64: return "integer `" + std::to_string(n.u) + "`";
    case Number::Kind::i64: return "integer `" + std::to_string(n.i) + "`";
    case Number::Kind::f64: break;
  }
  // Messages spell a double in the shortest form, with a bare exponent
  // ("1e16", "1.5e-7") where the writer puts a sign.
  std::string f = format_double(n.f);
  if (auto e = f.find("e+"); e != std::string::npos) f.erase(e + 1, 1);
  return "floating point `" + f + "`";
}

// Keeps only a pointer and a length, so the input must outlive the decoder and also any string
// view it hands out that points into the input.
Decoder::Decoder(std::string_view input, Road road, Skipping skipping)
    : data_(input.data()), size_(input.size()), road_(road), skipping_(skipping) {}

// Builds the error from the recorded failure. A failure without a position of its own is reported
// at the current cursor. Only Road::text adds the line and column to the message.
Error Decoder::error() const {
  ErrorInfo info;
  std::size_t index = pos_;
  if (failure_) {
    info.description = failure_->message;
    info.malformed = failure_->malformed;
    if (failure_->positioned) index = failure_->index;
  }
  std::string text = info.description;
  if (road_ == Road::text) {
    if (index > size_) index = size_;
    std::size_t line_start = 0;
    std::size_t line = 1;
    for (std::size_t i = 0; i < index; ++i)
      if (data_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    info.line = line;
    info.column = index - line_start;
    text += " at line " + std::to_string(info.line) + " column " + std::to_string(info.column);
  }
  return Error(std::move(text)).with_detail(std::move(info));
}

// The first failure wins. Closing methods run while an error unwinds and may report complaints of
// their own, which must not replace the cause.
void Decoder::fail_at(std::size_t index, std::string message, bool malformed) {
  if (!failure_) failure_ = Failure{std::move(message), true, index, malformed};
}

// For errors found after the offending byte has been consumed: pos_ already counts it.
bool Decoder::error_here(std::string message) {
  fail_at(pos_, std::move(message));
  return false;
}

// For errors about a byte that was only peeked at: counts that byte as if it were consumed, but
// stays within the input, so at its end the position is the end itself.
bool Decoder::peek_error(std::string message) {
  fail_at(pos_ + 1 < size_ ? pos_ + 1 : size_, std::move(message));
  return false;
}

void Decoder::fail(std::string message) { fail_at(pos_, std::move(message), false); }

// Records a failure whose position is not known yet. The enclosing end_seq or end_map fills it in
// through fix_position, once the closing bracket has been dealt with, so the error points behind
// the container.
void Decoder::fail_later(std::string message) {
  if (!failure_) failure_ = Failure{std::move(message), false, 0, false};
}

void Decoder::fix_position() {
  if (failure_ && !failure_->positioned) {
    failure_->positioned = true;
    failure_->index = pos_;
  }
}

void Decoder::fail_invalid_value(const Number& n, std::string_view expected) {
  fail("invalid value: " + describe_number(n) + ", expected " + std::string(expected));
}

// Skips whitespace for good but leaves the byte it returns unread. The cast to unsigned char keeps
// bytes of 0x80 and above positive, so they can't be mistaken for the -1 that means end of input.
int Decoder::peek() {
  while (pos_ < size_) {
    char c = data_[pos_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++pos_;
  }
  return -1;
}

std::optional<JsonType> Decoder::next_type() {
  switch (peek()) {
    case 'n': return JsonType::null;
    case 't':
    case 'f': return JsonType::boolean;
    case '"': return JsonType::string;
    case '[': return JsonType::array;
    case '{': return JsonType::object;
    case '-': return JsonType::number;
    default: return is_digit(peek_raw()) ? std::optional(JsonType::number) : std::nullopt;
  }
}

// Called with the cursor on the opening bracket. The level that would bring depth_left_ to zero is
// refused, which bounds the recursion of read_value_inner. Setting first() tells past_separator
// that no comma is due before the first item.
bool Decoder::enter() {
  if (--depth_left_ == 0) return peek_error("recursion limit exceeded");
  ++pos_;  // the opening bracket
  first() = true;
  return true;
}

// Matches the rest of a literal whose first letter the caller has consumed. Input that ends inside
// the word is reported as end of input, not as a wrong word: "nu" gives the EOF message, "nux"
// gives "expected ident".
bool Decoder::ident(std::string_view rest) {
  for (char want : rest) {
    if (pos_ == size_) return error_here(kEofValue);
    if (data_[pos_++] != want) return error_here("expected ident");
  }
  return true;
}

// Expects the cursor on the first digit, with any minus sign already consumed, while start is the
// index of the sign or of that digit, so that from_chars later sees the whole number. With a null
// out only the form is checked, and range is not.
bool Decoder::parse_number(bool negative, std::size_t start, Number* out) {
  int c = peek_raw();
  if (c < 0) return error_here(kEofValue);
  ++pos_;
  std::uint64_t sig = 0;
  bool overflow = false;
  if (c == '0') {
    if (is_digit(peek_raw())) return peek_error("invalid number");
  } else if (c >= '1' && c <= '9') {
    sig = static_cast<std::uint64_t>(c - '0');
    for (int d = peek_raw(); is_digit(d); d = peek_raw()) {
      ++pos_;
      auto digit = static_cast<std::uint64_t>(d - '0');
      // Tests before multiplying, so sig never wraps. With sig at 1844674407370955161, a next
      // digit of 5 still fits and gives the largest uint64, but a 6 does not. After an overflow
      // the digits are still consumed, and the number is converted as a double instead.
      if (overflow || sig > (UINT64_MAX - digit) / 10)
        overflow = true;
      else
        sig = sig * 10 + digit;
    }
  } else {
    return error_here("invalid number");
  }
  bool is_float = overflow;
  int d = peek_raw();
  if (d == '.') {
    ++pos_;
    std::size_t digits = 0;
    while (is_digit(peek_raw())) {
      ++pos_;
      ++digits;
    }
    if (digits == 0) return peek_error(peek_raw() >= 0 ? "invalid number" : kEofValue);
    is_float = true;
    d = peek_raw();
  }
  if (d == 'e' || d == 'E') {
    ++pos_;
    int s = peek_raw();
    if (s == '+' || s == '-') ++pos_;
    int e = peek_raw();
    if (e < 0) return error_here(kEofValue);
    ++pos_;
    if (!is_digit(e)) return error_here("invalid number");
    while (is_digit(peek_raw())) ++pos_;
    is_float = true;
  }
  if (!out) return true;
  // Integers stay exact where they fit: non-negative ones as u64, negative ones as i64 down to
  // -2^63. "-0" becomes the double -0.0 because an integer would lose the sign, and anything below
  // -2^63 falls back to a double.
  if (!is_float) {
    if (!negative) {
      *out = Number{Number::Kind::u64, sig, 0, 0};
    } else if (sig == 0) {
      *out = Number{Number::Kind::f64, 0, 0, -0.0};
    } else if (sig <= (std::uint64_t{1} << 63)) {
      *out = Number{Number::Kind::i64, 0, static_cast<std::int64_t>(0 - sig), 0};
    } else {
      *out = Number{Number::Kind::f64, 0, 0, -static_cast<double>(sig)};
    }
    return true;
  }
  double v = 0;
  const char* first = data_ + start;
  const char* last = data_ + pos_;
  auto r = std::from_chars(first, last, v);
  // from_chars gives the same code for overflow and underflow and leaves v untouched, so the text
  // has to be examined again.
  if (r.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: tell the two apart by the decimal
    // exponent of the first significant digit.
    const char* p = first + (negative ? 1 : 0);
    long long e10 = 0;
    bool seen = false;
    long long int_digits = 0, leading_zeros = 0;
    for (; p < last && is_digit(*p); ++p)
      if (seen || *p != '0') {
        seen = true;
        ++int_digits;
      }
    if (p < last && *p == '.')
      for (++p; p < last && is_digit(*p); ++p)
        if (!seen) {
          if (*p == '0')
            ++leading_zeros;
          else
            seen = true;
        }
    long long exp = 0;
    if (p < last && (*p == 'e' || *p == 'E')) {
      ++p;
      bool neg = false;
      if (*p == '+' || *p == '-') neg = *p++ == '-';
      for (; p < last; ++p) {
        // Stops growing once it passes a billion, so an absurdly long exponent can't overflow
        // while its sign and rough size still decide the outcome.
        if (exp < 1000000000) exp = exp * 10 + (*p - '0');
      }
      if (neg) exp = -exp;
    }
    // For "1e-400" there is one integer digit, so e10 is -399 and the result is zero. For "1e400"
    // it is 401 and the number is out of range. For "0.001e-400" two zeros follow the point,
    // giving -402. Underflow therefore yields a signed zero and only overflow is an error.
    e10 = exp + (int_digits > 0 ? int_digits : -leading_zeros);
    if (!seen || e10 <= 0)
      v = negative ? -0.0 : 0.0;
    else
      return error_here("number out of range");
  } else if (std::isinf(v)) {
    return error_here("number out of range");
  }
  *out = Number{Number::Kind::f64, 0, 0, v};
  return true;
}

bool Decoder::skip_number(bool negative, std::size_t start) {
  if (!parse_number(negative, start, nullptr)) return false;
  if (skipping_ == Skipping::structure) return true;
  // Only an exponent, or more digits than any double has, can fall outside
  // a double's range; every other number is judged by its form alone.
  bool exponent = false;
  for (std::size_t i = start; i < pos_ && !exponent; ++i) exponent = data_[i] == 'e' || data_[i] == 'E';
  if (!exponent && pos_ - start < 300) return true;
  const std::size_t end = pos_;
  // Goes back to the first digit to parse the same text again, this time with an output, because
  // only that path checks the range.
  pos_ = negative ? start + 1 : start;
  Number n;
  if (!parse_number(negative, start, &n)) return false;
  pos_ = end;
  return true;
}

// Reads exactly four hex digits. When fewer bytes remain, the cursor jumps to the end so that the
// error points there. A bad digit is reported only after all four are consumed, and out is written
// only on success.
bool Decoder::hex4(std::uint16_t& out) {
  if (size_ - pos_ < 4) {
    pos_ = size_;
    return error_here(kEofString);
  }
  std::uint16_t v = 0;
  bool ok = true;
  for (int i = 0; i < 4; ++i) {
    char c = data_[pos_ + static_cast<std::size_t>(i)];
    int h = platform::crypto::hex_digit_value(c);
    if (h < 0) ok = false;
    v = static_cast<std::uint16_t>(v << 4 | (h & 0xF));
  }
  pos_ += 4;
  if (!ok) return error_here("invalid escape");
  out = v;
  return true;
}

bool Decoder::parse_escape(bool skipping) {
  if (pos_ == size_) return error_here(kEofString);
  char c = data_[pos_++];
  char plain = 0;
  switch (c) {
    case '"': plain = '"'; break;
    case '\\': plain = '\\'; break;
    case '/': plain = '/'; break;
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case 'u': break;
    default: return error_here("invalid escape");
  }
  if (c != 'u') {
    if (!skipping) scratch_.push_back(plain);
    return true;
  }
  std::uint16_t n = 0;
  if (!hex4(n)) return false;
  if (skipping && skipping_ == Skipping::structure) return true;
  if (n >= 0xDC00 && n <= 0xDFFF) return error_here("lone leading surrogate in hex escape");
  if (n < 0xD800 || n > 0xDBFF) {
    if (!skipping) append_utf8(scratch_, n);
    return true;
  }
  if (pos_ == size_) return error_here(kEofString);
  if (data_[pos_++] != '\\') return error_here("unexpected end of hex escape");
  if (pos_ == size_) return error_here(kEofString);
  if (data_[pos_++] != 'u') return error_here("unexpected end of hex escape");
  std::uint16_t n2 = 0;
  if (!hex4(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return error_here("lone leading surrogate in hex escape");
  if (skipping) return true;
  append_utf8(scratch_, ((static_cast<std::uint32_t>(n) - 0xD800) << 10 | (n2 - 0xDC00u)) + 0x10000);
  return true;
}

// Starts just after the opening quote. A string without escapes comes back as a view into the
// input. One with escapes is assembled in scratch_, and that view lasts only until the next string
// is parsed, since each call clears scratch_. When skipping, out is not meaningful text.
bool Decoder::parse_string(std::string_view& out, bool skipping) {
  scratch_.clear();
  bool copied = false;
  bool bad_utf8 = false;
  std::size_t start = pos_;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data_);
  for (;;) {
    while (pos_ < size_) {
      unsigned char c = bytes[pos_];
      if (c < 0x80) {
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++pos_;
        continue;
      }
      std::size_t n = utf8_length(bytes + pos_, size_ - pos_);
      if (n == 0) {
        // An invalid byte is only noted here and reported at the closing quote, so a bad escape, a
        // control character or a missing end later in the string is reported in its place.
        bad_utf8 = true;
        ++pos_;
      } else {
        pos_ += n;
      }
    }
    if (pos_ == size_) return error_here(kEofString);
    unsigned char c = bytes[pos_];
    if (c == '"') {
      if (copied) {
        if (!skipping) scratch_.append(data_ + start, pos_ - start);
        out = scratch_;
      } else {
        out = std::string_view(data_ + start, pos_ - start);
      }
      ++pos_;
      if (bad_utf8) return error_here("invalid unicode code point");
      return true;
    }
    if (c == '\\') {
      // Copies the plain run before the backslash, after which parse_escape appends the decoded
      // character. The next run then starts behind the escape.
      if (!skipping) scratch_.append(data_ + start, pos_ - start);
      copied = true;
      ++pos_;
      if (!parse_escape(skipping)) return false;
      start = pos_;
      continue;
    }
    if (!skipping) ++pos_;
    return error_here("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

// Reports a well-formed value of the wrong kind. Scalars are parsed in full first, so that the
// message can quote them and so that a broken one, such as "nul", gives its syntax error instead.
// Arrays and objects are named without being read. It relies on the caller having skipped
// whitespace with peek.
bool Decoder::invalid_type(std::string_view expected) {
  int c = peek_raw();
  std::string what;
  Number n;
  std::string_view s;
  switch (c) {
    case 'n':
      ++pos_;
      if (!ident("ull")) return false;
      what = "null";
      break;
    case 't':
      ++pos_;
      if (!ident("rue")) return false;
      what = "boolean `true`";
      break;
    case 'f':
      ++pos_;
      if (!ident("alse")) return false;
      what = "boolean `false`";
      break;
    case '-': {
      std::size_t start = pos_++;
      if (!parse_number(true, start, &n)) return false;
      what = describe_number(n);
      break;
    }
    case '"':
      ++pos_;
      if (!parse_string(s, false)) return false;
      what = "string " + text::debug_quote(s);
      break;
    case '[': what = "sequence"; break;
    case '{': what = "map"; break;
    default:
      if (is_digit(c)) {
        if (!parse_number(false, pos_, &n)) return false;
        what = describe_number(n);
        break;
      }
      return peek_error("expected value");
  }
  fail("invalid type: " + what + ", expected " + std::string(expected));
  return false;
}

bool Decoder::read_null() {
  int c = peek();
  if (c < 0) return peek_error(kEofValue);
  if (c != 'n') return invalid_type("unit");
  ++pos_;
  return ident("ull");
}

bool Decoder::read_bool(bool& out) {
  int c = peek();
  if (c < 0) return peek_error(kEofValue);
  if (c == 't') {
    ++pos_;
    out = true;
    return ident("rue");
  }
  if (c == 'f') {
    ++pos_;
    out = false;
    return ident("alse");
  }
  return invalid_type("a boolean");
}

bool Decoder::read_string_view(std::string_view& out) {
  int c = peek();
  if (c < 0) return peek_error(kEofValue);
  if (c != '"') return invalid_type("a string");
  ++pos_;
  return parse_string(out, false);
}

// Copies the text, so the result outlives scratch_, and leaves out unchanged on failure.
bool Decoder::read_string(std::string& out) {
  std::string_view v;
  if (!read_string_view(v)) return false;
  out.assign(v);
  return true;
}

bool Decoder::read_number(Number& out, std::string_view expected) {
  int c = peek();
  if (c < 0) return peek_error(kEofValue);
  if (c == '-') {
    std::size_t start = pos_++;
    return parse_number(true, start, &out);
  }
  if (is_digit(c)) return parse_number(false, pos_, &out);
  return invalid_type(expected);
}

// Accepts a variant either as "name" or as {"name": null} and sets index to its place in names. An
// unknown name is an error that lists the choices, and index is then not written.
bool Decoder::read_variant(std::size_t& index, const std::string_view* names, std::size_t count) {
  auto lookup = [&](std::string_view v) {
    for (std::size_t i = 0; i < count; ++i)
      if (names[i] == v) {
        index = i;
        return true;
      }
    if (count == 0)
      fail("unknown variant `" + std::string(v) + "`, there are no variants");
    else
      fail("unknown variant `" + std::string(v) + "`, expected " + one_of(names, count));
    return false;
  };
  int c = peek();
  if (c < 0) return peek_error(kEofValue);
  std::string_view v;
  if (c == '"') {
    ++pos_;
    if (!parse_string(v, false)) return false;
    return lookup(v);
  }
  if (c != '{') {
    if (road_ == Road::value) return invalid_type("string or map");
    return peek_error("expected value");
  }
  // {"variant": null}
  if (!enter()) return false;
  // The short-circuit order follows the input: key, known name, colon, null. An unknown name is
  // therefore reported before anything after it is read.
  if (!read_string_view(v) || !lookup(v) || !colon() || !read_null()) return false;
  leave();
  c = peek();
  if (c == '}') {
    ++pos_;
    return true;
  }
  return error_here(c < 0 ? kEofObject : "expected value");
}

// Consumes the opening bracket through enter on a match; otherwise the error names what was found
// and what was expected.
bool Decoder::begin_container(char open, std::string_view expected) {
  int c = peek();
  if (c < 0) return peek_error(kEofValue);
  if (c != open) return invalid_type(expected);
  return enter();
}

// Handles what stands between items. After the first item a comma is required, and c is refreshed
// to the byte behind it, letting callers spot a trailing comma. Before the first item nothing is
// consumed, so in "[,1]" the comma stays in c and is rejected where a value is expected.
bool Decoder::past_separator(int& c, const char* no_comma, const char* eof) {
  if (c == ',' && !first()) {
    ++pos_;
    c = peek();
    return true;
  }
  if (c < 0) return peek_error(eof);
  if (!first()) return peek_error(no_comma);
  first() = false;
  return true;
}

bool Decoder::begin_seq(std::string_view expected) { return begin_container('[', expected); }

// Sets more to false on the closing bracket without consuming it; end_seq does that. When more is
// true the cursor is on the element, which the caller must read before calling again.
bool Decoder::next_element(bool& more) {
  int c = peek();
  if (c == ']') {
    more = false;
    return true;
  }
  if (!past_separator(c, "expected `,` or `]`", kEofList)) return false;
  if (c == ']') return peek_error("trailing comma");
  if (c < 0) return peek_error(kEofValue);
  more = true;
  return true;
}

// Must be called even when an element failed, with ok false: the earlier failure is kept and the
// result is false. With check_length, a comma found here means more elements than the caller took,
// and consumed is the number it did take.
bool Decoder::end_seq(bool ok, std::size_t consumed, bool check_length) {
  leave();
  int c = peek();
  if (c == ']') {
    ++pos_;
  } else if (c == ',') {
    ++pos_;
    if (ok && check_length && road_ == Road::value) {
      // Our own text: count what is left to name the full length.
      std::size_t extra = 0;
      // The comma is already consumed, so each pass skips one element. With two taken from
      // [1,2,3,4], extra reaches 2 and the message says length 4.
      for (;;) {
        if (!skip_value()) return false;
        ++extra;
        int d = peek();
        if (d != ',') break;
        ++pos_;
      }
      if (peek() == ']') ++pos_;
      fail_later("invalid length " + std::to_string(consumed + extra) + ", expected fewer elements in array");
    } else if (ok && check_length && peek() != ']') {
      // A record's array form with more elements than the record has.
      fail_at(pos_ + 1 < size_ ? pos_ + 1 : size_, "trailing characters", false);
    } else {
      peek_error(peek() == ']' ? "trailing comma" : "trailing characters");
    }
  } else if (c >= 0) {
    peek_error("trailing characters");
  } else {
    peek_error(kEofList);
  }
  fix_position();
  return ok && !failed();
}

bool Decoder::begin_map(std::string_view expected) { return begin_container('{', expected); }

// Reads the key but not the colon, so the order is next_key, colon, value. The key may live in
// scratch_, so it must be used or copied before another string is read.
bool Decoder::next_key(std::string_view& key, bool& more) {
  int c = peek();
  if (c == '}') {
    more = false;
    return true;
  }
  if (!past_separator(c, "expected `,` or `}`", kEofObject)) return false;
  if (c == '"') {
    ++pos_;
    more = true;
    return parse_string(key, false);
  }
  if (c == '}') return peek_error("trailing comma");
  if (c >= 0) return peek_error("key must be a string");
  return peek_error(kEofValue);
}

bool Decoder::colon() {
  int c = peek();
  if (c == ':') {
    ++pos_;
    return true;
  }
  return peek_error(c < 0 ? kEofObject : "expected `:`");
}

bool Decoder::end_map(bool ok) {
  leave();
  int c = peek();
  if (c == '}')
    ++pos_;
  else if (c == ',')
    peek_error("trailing comma");
  else if (c >= 0)
    peek_error("trailing characters");
  else
    peek_error(kEofObject);
  fix_position();
  return ok && !failed();
}

// Opens a record written as an object or, if allowed, as an array. Shape::other means that a
// failure has been recorded, not that some third form was found.
Decoder::Shape Decoder::record_shape(std::string_view expected, bool allow_array) {
  int c = peek();
  if (c < 0) {
    peek_error(kEofValue);
    return Shape::other;
  }
  if (c == '[' && allow_array) return enter() ? Shape::array : Shape::other;
  if (c == '{') return enter() ? Shape::object : Shape::other;
  invalid_type(expected);
  return Shape::other;
}

// Walks the value with an explicit stack of bracket characters instead of recursion, so deep
// nesting costs heap and not call stack. enclosing holds the innermost open container and stack
// those around it.
bool Decoder::skip_value() {
  std::string stack;  // enclosing containers, outermost first
  char enclosing = 0;
  int open = 0;  // containers of this value not yet closed
  std::string_view s;
  for (;;) {
    int c = peek();
    if (c < 0) return peek_error(kEofValue);
    char frame = 0;
    switch (c) {
      case 'n':
        ++pos_;
        if (!ident("ull")) return false;
        break;
      case 't':
        ++pos_;
        if (!ident("rue")) return false;
        break;
      case 'f':
        ++pos_;
        if (!ident("alse")) return false;
        break;
      case '-': {
        std::size_t start = pos_++;
        if (!skip_number(true, start)) return false;
        break;
      }
      case '"':
        ++pos_;
        if (!parse_string(s, true)) return false;
        break;
      case '[':
      case '{':
        // The same limit that enter applies, worked out from open because skipping does not change
        // depth_left_. Under Skipping::structure depth is not limited.
        if (skipping_ == Skipping::full && depth_left_ - open <= 1) return peek_error("recursion limit exceeded");
        ++open;
        if (enclosing) stack.push_back(enclosing);
        enclosing = 0;
        ++pos_;
        frame = static_cast<char>(c);
        break;
      default:
        if (!is_digit(c)) return peek_error("expected value");
        if (!skip_number(false, pos_)) return false;
    }
    bool accept_comma;
    char f;
    if (frame) {
      // Directly after an opening bracket a comma is not allowed but a closing bracket is; after a
      // finished value both are.
      accept_comma = false;
      f = frame;
    } else if (enclosing) {
      accept_comma = true;
      f = enclosing;
      enclosing = 0;
    } else if (!stack.empty()) {
      accept_comma = true;
      f = stack.back();
      stack.pop_back();
    } else {
      return true;
    }
    for (;;) {
      int d = peek();
      if (d == ',' && accept_comma) {
        ++pos_;
        break;
      }
      if ((d == ']' && f == '[') || (d == '}' && f == '{')) {
        ++pos_;
        --open;
        // An empty stack means the outermost container has just closed, so the value is complete.
        // Otherwise the closed container is itself an item of the one popped here, and the loop
        // looks for that one's comma or bracket.
        if (stack.empty()) return true;
        f = stack.back();
        stack.pop_back();
        accept_comma = true;
        continue;
      }
      if (d >= 0) {
        if (accept_comma) return peek_error(f == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
        break;
      }
      return peek_error(f == '[' ? kEofList : kEofObject);
    }
    if (f == '{') {
      int d = peek();
      if (d != '"') return peek_error(d < 0 ? kEofObject : "key must be a string");
      ++pos_;
      if (!parse_string(s, true)) return false;
      d = peek();
      if (d != ':') return peek_error(d < 0 ? kEofObject : "expected `:`");
      ++pos_;
    }
    // Restores the container for the coming value, which for an object starts behind the key and
    // colon just consumed.
    enclosing = f;
  }
}

bool Decoder::read_value(Value& out, Duplicates duplicates) { return read_value_inner(out, duplicates); }

bool Decoder::read_value_inner(Value& out, Duplicates duplicates) {
  int c = peek();
  if (c < 0) return peek_error(kEofValue);
  switch (c) {
    case 'n':
      ++pos_;
      out = Value();
      return ident("ull");
    case 't':
      ++pos_;
      out = Value(true);
      return ident("rue");
    case 'f':
      ++pos_;
      out = Value(false);
      return ident("alse");
    case '"': {
      ++pos_;
      std::string_view s;
      if (!parse_string(s, false)) return false;
      out = Value(std::string(s));
      return true;
    }
    case '[': {
      if (!enter()) return false;
      Array a;
      bool ok = true;
      for (;;) {
        bool more = false;
        if (!next_element(more)) {
          ok = false;
          break;
        }
        if (!more) break;
        a.emplace_back();
        if (!read_value_inner(a.back(), duplicates)) {
          ok = false;
          break;
        }
      }
      // end_seq runs on failure too, and out is assigned only after the whole array, bracket
      // included, has been accepted.
      if (!end_seq(ok)) return false;
      out = Value(std::move(a));
      return true;
    }
    case '{': {
      if (!enter()) return false;
      Object o;
      std::unordered_map<std::string, std::size_t> index;  // only for large objects
      bool ok = true;
      for (;;) {
        bool more = false;
        std::string_view k;
        if (!next_key(k, more)) {
          ok = false;
          break;
        }
        if (!more) break;
        // The copy is needed because k may point into scratch_, which reading the value would
        // overwrite.
        std::string key(k);
        Value v;
        if (!colon() || !read_value_inner(v, duplicates)) {
          ok = false;
          break;
        }
        // Unless duplicates are kept, the last value for a key wins. From 16 entries on, a hash
        // index replaces the search through the object. It is built once from the keys already
        // present, and a repeated key overwrites the value at its first position.
        if (duplicates == Duplicates::keep) {
          o.push_back(std::move(key), std::move(v));
        } else if (o.size() < 16) {
          o.insert_or_assign(std::move(key), std::move(v));
        } else {
          if (index.empty())
            for (std::size_t i = 0; i < o.size(); ++i) index.emplace(o[i].first, i);
          auto [it, fresh] = index.emplace(key, o.size());
          if (fresh)
            o.push_back(std::move(key), std::move(v));
          else
            o[it->second].second = std::move(v);
        }
      }
      if (!end_map(ok)) return false;
      out = Value(std::move(o));
      return true;
    }
    default:
      if (c == '-' || is_digit(c)) {
        Number n;
        std::size_t start = pos_;
        if (c == '-') ++pos_;
        if (!parse_number(c == '-', start, &n)) return false;
        switch (n.kind) {
          case Number::Kind::u64: out = Value(n.u); break;
          case Number::Kind::i64: out = Value(n.i); break;
          case Number::Kind::f64: out = Value(n.f); break;
        }
        return true;
      }
      return peek_error("expected value");
  }
}

// Only whitespace may remain. An earlier failure returns false without being replaced.
bool Decoder::end() {
  if (failed()) return false;
  if (peek() >= 0) return peek_error("trailing characters");
  return true;
}

Result<Value> parse(std::string_view text, ReadOptions options) {
  Decoder d(text);
  Value v;
  if (!d.read_value(v, options.duplicates) || !d.end()) return fail(d.error());
  return v;
}

// Checks the text by skipping over it, so no Value is built.
Result<void> check_skippable(std::string_view text) {
  Decoder d(text);
  if (!d.skip_value() || !d.end()) return fail(d.error());
  return {};
}

// False for an error that carries no ErrorInfo, as well as for failures recorded through fail or
// fail_later, such as a wrong type or an unknown variant in well-formed text.
bool is_malformed(const Error& e) {
  const auto* info = e.find_detail<ErrorInfo>();
  return info && info->malformed;
}

}  // namespace platform::json
