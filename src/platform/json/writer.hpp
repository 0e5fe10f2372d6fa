// Streaming JSON writer: compact (no white space at all) or pretty (two-space
// indent, one member or element per line, "key": value, empty containers as
// [] and {}, no final line break).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/value.hpp"

namespace platform::json {

enum class Style { compact, pretty };

struct WriteOptions {
  Style style = Style::compact;
  // Write the members of every Value object in ascending byte order of keys.
  bool sort_keys = false;
};

class Writer {
 public:
  explicit Writer(WriteOptions options = {}) : options_(options) {}
  explicit Writer(Style style) : options_{style, false} {}

  void null();
  void boolean(bool b);
  void integer(std::int64_t i);
  void unsigned_integer(std::uint64_t u);
  // Shortest text that reads back as the same double; non-finite as null.
  void number(double d);
  void string(std::string_view s);
  void value(const Value& v);

  void begin_array();
  void end_array();
  void begin_object();
  // The key of the next member; the member's value is written next.
  void key(std::string_view k);
  void end_object();

  const WriteOptions& options() const { return options_; }
  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline_indent();

  WriteOptions options_;
  std::string out_;
  // One entry per open container: whether it has members yet.
  std::vector<bool> has_members_;
  bool after_key_ = false;
};

// Whole-value helpers.
std::string write(const Value& v, WriteOptions options = {});
inline std::string write_pretty(const Value& v) { return write(v, {Style::pretty, false}); }

// A double as the writer spells it: the shortest text that reads back as the
// same double, plain from 1e-5 up to below 1e16 (100.0, 1.5, 0.00001, -0.0),
// else with an exponent (1e+16, 1e-6, 1.5e-7).
void append_double(std::string& out, double d);
std::string format_double(double d);
// A string with the writer's escapes, quotes included.
void append_quoted(std::string& out, std::string_view s);

}  // namespace platform::json
