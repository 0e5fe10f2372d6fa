// The pull reader under every JSON decode. It reads one document from text
// (or bytes) and hands out its values one at a time to codecs, which decide
// what they expect; a failure is recorded once (the first one wins) with the
// byte position where reading stopped, and every later call returns false.
//
// Messages and positions are those of a strict standard reader: "expected
// value", "trailing characters", "invalid type: string \"x\", expected a
// boolean", ... followed by " at line L column C" (columns count bytes on the
// line; column 0 is before the first byte). Arrays and objects nest at most
// 127 levels (the 128th fails with "recursion limit exceeded"); values that
// are skipped do not count and are skipped without recursion.
//
// The value road: a Decoder made with Road::value reads text that the writer
// produced from an already parsed Value. Its messages carry no position, a
// known key met twice lets the last one win, and a record given too many array
// elements fails with "invalid length N, expected fewer elements in array".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error/error.hpp"
#include "platform/json/value.hpp"

namespace platform::json {

enum class Road { text, value };

enum class Duplicates { last_wins, keep };

// How skip_value() judges what it drops. structure: the grammar, UTF-8 and
// escapes as far as their form (no nesting limit, numbers not converted).
// full: as read_value() would judge it (the nesting limit counts, surrogate
// escapes must pair, numbers must fit a double), so a document decodes
// exactly when a generic parse of it succeeds.
enum class Skipping { structure, full };

// The JSON type of the next value, as its first byte tells it.
enum class JsonType { null, boolean, number, string, array, object };

// Attached to every decode error (Error::detail<ErrorInfo>()).
struct ErrorInfo {
  std::string description;  // the message without its position
  std::size_t line = 0;     // 0 when the error has no position
  std::size_t column = 0;
  // The text itself is at fault (no well-formed JSON, or nested too deep), as
  // opposed to a well-formed value that a codec refused.
  bool malformed = false;
};

// A parsed number as the reader classifies it: non-negative integers that fit
// as u64, negative ones that fit as i64, everything else (fraction, exponent,
// out of the integer ranges, minus zero) as the nearest double.
struct Number {
  enum class Kind { u64, i64, f64 } kind = Kind::u64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

// How a value that was not what a codec expected is named in messages:
// "string \"x\"", "integer `1`", "floating point `1.5`", "boolean `true`",
// "null", "sequence", "map".
std::string describe_number(const Number& n);

class Decoder {
 public:
  explicit Decoder(std::string_view input, Road road = Road::text, Skipping skipping = Skipping::structure);

  Road road() const { return road_; }
  bool failed() const { return failure_.has_value(); }
  // The recorded failure as an Error ("... at line L column C" on the text road).
  Error error() const;

  // Next non-white-space byte without consuming it; -1 at the end.
  int peek();
  // The type of the next value; none at the end or before a byte that
  // starts no value.
  std::optional<JsonType> next_type();

  // Scalars. Each returns false on failure (after recording it).
  bool read_null();
  bool read_bool(bool& out);
  bool read_string(std::string& out);
  // A string as a view into the input or into the decoder's scratch buffer;
  // valid until the next read.
  bool read_string_view(std::string_view& out);
  // A JSON number; `expected` names the type in messages ("u32", "f64").
  bool read_number(Number& out, std::string_view expected);
  // Any value into a generic Value (depth counted).
  bool read_value(Value& out, Duplicates duplicates = Duplicates::last_wins);
  // Any well-formed value, dropped (not depth counted, no recursion).
  bool skip_value();
  // A string naming one of `names`; `index` is its position. Unknown names
  // fail with "unknown variant `x`, expected ...".
  bool read_variant(std::size_t& index, const std::string_view* names, std::size_t count);

  // Sequences: begin_seq, then next_element before each element, then end_seq
  // (also after a failure, as the reader always closes the container).
  bool begin_seq(std::string_view expected);
  bool next_element(bool& more);
  // `consumed` elements were read; on the value road a record that stopped
  // early fails here with the invalid-length message.
  bool end_seq(bool ok, std::size_t consumed = 0, bool check_length = false);

  // Objects: begin_map, then next_key (key only), then colon() and the value.
  bool begin_map(std::string_view expected);
  bool next_key(std::string_view& key, bool& more);
  bool colon();
  bool end_map(bool ok);

  // Records: '[' (unless `allow_array` is false) or '{' or anything else (which fails with the invalid-type
  // message naming `expected`, e.g. "struct ServerListing").
  enum class Shape { array, object, other };
  Shape record_shape(std::string_view expected, bool allow_array = true);

  // Only white space may follow the document.
  bool end();

  // Failures recorded by codecs.
  // At the current position.
  void fail(std::string message);
  // Without a position yet: the enclosing container's end gives it one.
  void fail_later(std::string message);
  // "invalid type: <what is next>, expected <expected>", consuming a scalar.
  bool invalid_type(std::string_view expected);
  void fail_invalid_value(const Number& n, std::string_view expected);

 private:
  struct Failure {
    std::string message;
    bool positioned = false;
    std::size_t index = 0;
    bool malformed = true;
  };

  int peek_raw() const { return pos_ < size_ ? static_cast<unsigned char>(data_[pos_]) : -1; }
  void fail_at(std::size_t index, std::string message, bool malformed = true);
  bool error_here(std::string message);  // position after the consumed bytes
  bool peek_error(std::string message);  // position at the next byte
  void fix_position();
  bool ident(std::string_view rest);
  bool parse_number(bool negative, std::size_t start, Number* out);
  // A number that skip_value() drops, judged as `skipping_` says.
  bool skip_number(bool negative, std::size_t start);
  bool parse_string(std::string_view& out, bool skipping);
  bool parse_escape(bool skipping);
  bool hex4(std::uint16_t& out);
  bool enter();
  void leave() { ++depth_left_; }
  // The opening bracket `open` of a sequence or map, or the invalid-type failure.
  bool begin_container(char open, std::string_view expected);
  // Before an element or key: steps over the `,` after an earlier member (leaving `c`
  // on what follows it), or marks the first member read. Fails with `no_comma` when a
  // later member has no `,` before it and with `eof` at the end of the input.
  bool past_separator(int& c, const char* no_comma, const char* eof);
  bool& first() { return first_[128 - depth_left_]; }
  bool read_value_inner(Value& out, Duplicates duplicates);

  const char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  Road road_;
  Skipping skipping_;
  int depth_left_ = 128;
  // Per open container (indexed by nesting level): no element read yet.
  bool first_[130] = {};
  std::optional<Failure> failure_;
  std::string scratch_;
};

// A whole document as a generic Value.
struct ReadOptions {
  Duplicates duplicates = Duplicates::last_wins;
};
Result<Value> parse(std::string_view text, ReadOptions options = {});

// Whether the text is one well-formed value as skip_value() judges it (no
// nesting limit, escapes checked but not decoded), followed by white space
// only. Errors carry their position and are marked malformed.
Result<void> check_skippable(std::string_view text);

// Whether a decode error (from any of the decoders above) is a fault of the
// text rather than of a value.
bool is_malformed(const Error& e);

}  // namespace platform::json
