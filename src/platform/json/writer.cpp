/*
 * Turns values into JSON text, building it up in one string. Writer's methods for values and keys
 * first call before_value(), which places commas and line breaks from two pieces of state: a stack
 * with one flag per open container, and a mark that a key was just written. Callers must pair each
 * begin with its end and call key() before each value in an object. write() drives these calls
 * over a whole tree, and doubles get their layout from append_double().
 */
#include "platform/json/writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace platform::json {

namespace {

// Shortest round-trip digits and decimal exponent: value = 0.D * 10^point
// written as digits D with the decimal point after `point` digits.
struct Decimal {
  bool negative = false;
  std::string digits;
  int point = 0;  // position of the decimal point relative to digits[0]
};

// Takes finite numbers only, as the text for infinity or NaN has no exponent to find. 1234.5 is
// formatted as 1.2345e+03, giving digits 12345 and point 4; 0.001 gives digits 1 and point -2.
Decimal decompose(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  Decimal out;
  std::size_t i = 0;
  if (s[i] == '-') {
    out.negative = true;
    ++i;
  }
  std::size_t e = s.find('e');
  for (; i < e; ++i)
    if (s[i] != '.') out.digits.push_back(s[i]);
  // The exponent text carries its sign, as in "+03", and atoi accepts a leading plus where
  // from_chars would not.
  int exp = std::atoi(std::string(s.substr(e + 1)).c_str());
  out.point = exp + 1;
  return out;
}

}  // namespace

void append_double(std::string& out, double d) {
  // JSON has no form for infinity or NaN, so they are written as null and do not read back as
  // numbers.
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  Decimal dec = decompose(d);
  if (dec.negative) out.push_back('-');
  const int len = static_cast<int>(dec.digits.size());
  const int kk = dec.point;
  // Whole numbers: 1500 has digits 15 and point 4, so two zeros are added. The closing ".0" makes
  // the reader take it as a double again, not an integer.
  if (kk >= len && kk <= 16) {
    out += dec.digits;
    out.append(static_cast<std::size_t>(kk - len), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    // The point falls inside the digits: 12345 with point 3 becomes 123.45.
    out.append(dec.digits, 0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(dec.digits, static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // Small fractions: 0.00012 has digits 12 and point -3, so three zeros follow "0.". The
    // smallest power of ten written this way is 0.00001.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += dec.digits;
  } else {
    // Everything else takes an exponent, one less than point because one digit stands before the
    // dot: 1e16 has point 17 and becomes 1e+16.
    out.push_back(dec.digits[0]);
    if (len > 1) {
      out.push_back('.');
      out.append(dec.digits, 1);
    }
    int exp = kk - 1;
    out.push_back('e');
    out.push_back(exp < 0 ? '-' : '+');
    out += std::to_string(exp < 0 ? -exp : exp);
  }
}

std::string format_double(double d) {
  std::string s;
  append_double(s, d);
  return s;
}

void append_quoted(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Plain bytes are left to be copied as a run, from start up to the next byte that needs an
    // escape. Bytes from 0x80 up pass unchanged, so invalid UTF-8 is not caught here.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s, start, i - start);
    start = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
    }
  }
  out.append(s, start, s.size() - start);
  out.push_back('"');
}

void Writer::newline_indent() {
  out_.push_back('\n');
  out_.append(has_members_.size() * 2, ' ');
}

void Writer::before_value() {
  // key() has already placed the comma and indent for this member, so its value adds neither.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // At the top level nothing separates values, so a second one would run straight on from the
  // first.
  if (has_members_.empty()) return;
  if (has_members_.back()) out_.push_back(',');
  has_members_.back() = true;
  if (options_.style == Style::pretty) newline_indent();
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::integer(std::int64_t i) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out_.append(buf, r.ptr);
}

void Writer::unsigned_integer(std::uint64_t u) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, u);
  out_.append(buf, r.ptr);
}

void Writer::number(double d) {
  before_value();
  append_double(out_, d);
}

void Writer::string(std::string_view s) {
  before_value();
  append_quoted(out_, s);
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  has_members_.push_back(false);
}

void Writer::end_array() {
  // Needs an open container, as back() on an empty stack is undefined. The flag is popped before
  // indenting so that the bracket lines up with the line that opened it; an empty array stays "[]"
  // in pretty style too.
  bool had = has_members_.back();
  has_members_.pop_back();
  if (had && options_.style == Style::pretty) newline_indent();
  out_.push_back(']');
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  has_members_.push_back(false);
}

void Writer::key(std::string_view k) {
  before_value();
  append_quoted(out_, k);
  out_.push_back(':');
  if (options_.style == Style::pretty) out_.push_back(' ');
  // Set last, because before_value() above would otherwise take the key itself for a value and
  // skip its comma.
  after_key_ = true;
}

void Writer::end_object() {
  bool had = has_members_.back();
  has_members_.pop_back();
  if (had && options_.style == Style::pretty) newline_indent();
  out_.push_back('}');
}

// Recurses once per nesting level, so a very deep tree uses call stack accordingly.
void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::null: null(); return;
    case Value::Kind::boolean: boolean(*v.if_bool()); return;
    case Value::Kind::i64: integer(*v.as_i64()); return;
    case Value::Kind::u64: unsigned_integer(*v.as_u64()); return;
    case Value::Kind::f64: number(*v.as_f64()); return;
    case Value::Kind::string: string(*v.if_string()); return;
    case Value::Kind::array:
      begin_array();
      for (const Value& e : *v.if_array()) value(e);
      end_array();
      return;
    case Value::Kind::object: {
      const Object& o = *v.if_object();
      begin_object();
      if (options_.sort_keys) {
        // Sorts pointers, leaving the caller's value in its own order without copying members.
        // Duplicate keys are all written, in their original order.
        std::vector<const Member*> sorted;
        sorted.reserve(o.size());
        for (const Member& m : o) sorted.push_back(&m);
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Member* a, const Member* b) { return a->first < b->first; });
        for (const Member* m : sorted) {
          key(m->first);
          value(m->second);
        }
      } else {
        for (const Member& m : o) {
          key(m.first);
          value(m.second);
        }
      }
      end_object();
      return;
    }
  }
}

std::string write(const Value& v, WriteOptions options) {
  Writer w(options);
  w.value(v);
  return w.take();
}

}  // namespace platform::json
