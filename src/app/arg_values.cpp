#include "app/arg_values.hpp"

#include "platform/json/decoder.hpp"
#include "platform/json/writer.hpp"

#include <limits>

namespace tarnavel::app {

namespace json = platform::json;

namespace {

// Reads the value back through the reader's value road, so its messages are
// the ones every record decoder gives for an already parsed value.
template <class F>
platform::Result<Args::Item> through_reader(const json::Value& v, F read) {
  const std::string text = json::write(v);
  json::Decoder d(text, json::Road::value);
  Args::Item item;
  if (!read(d, item) || !d.end()) return std::unexpected(d.error());
  return item;
}

}  // namespace

platform::Result<Args::Item> string_value(const json::Value& v) {
  if (const std::string* s = v.if_string()) return Args::Item(*s);
  return through_reader(v, [](json::Decoder& d, Args::Item& item) {
    std::string s;
    if (!d.read_string(s)) return false;
    item = std::move(s);
    return true;
  });
}

platform::Result<Args::Item> bool_value(const json::Value& v) {
  if (const bool* b = v.if_bool()) return Args::Item(*b);
  return through_reader(v, [](json::Decoder& d, Args::Item& item) {
    bool b = false;
    if (!d.read_bool(b)) return false;
    item = b;
    return true;
  });
}

platform::Result<Args::Item> i64_value(const json::Value& v) {
  return through_reader(v, [](json::Decoder& d, Args::Item& item) {
    json::Number n;
    if (!d.read_number(n, "i64")) return false;
    switch (n.kind) {
      case json::Number::Kind::i64:
        item = n.i;
        return true;
      case json::Number::Kind::u64:
        if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          d.fail_invalid_value(n, "i64");
          return false;
        }
        item = static_cast<std::int64_t>(n.u);
        return true;
      case json::Number::Kind::f64:
        d.fail("invalid type: " + json::describe_number(n) + ", expected i64");
        return false;
    }
    return false;
  });
}

platform::Result<Args::Item> object_value(const json::Value& v) {
  if (v.is_object()) return Args::Item(v);
  return through_reader(v, [](json::Decoder& d, Args::Item&) { return d.invalid_type("a map"), false; });
}

ArgSpec pending_record_arg(std::string key, std::string record_name) {
  std::string expected = "struct " + record_name;
  return record_arg(std::move(key), std::move(record_name),
                    [expected](const json::Value& v) -> platform::Result<std::any> {
                      if (v.is_object() || v.is_array()) return std::any(v);
                      const std::string text = json::write(v);
                      json::Decoder d(text, json::Road::value);
                      d.record_shape(expected);
                      return std::unexpected(d.error());
                    });
}

}  // namespace tarnavel::app
