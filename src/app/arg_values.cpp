#include "app/arg_values.hpp"

#include "platform/json/json.hpp"

#include <type_traits>

namespace tarnavel::app {

namespace json = platform::json;

namespace {

// Each kind goes through the JSON codec's decoder for an already parsed
// value, so its messages are the ones every record decoder gives.
template <class T>
platform::Result<Args::Item> decoded(const json::Value& v) {
  auto r = json::decode_value<T>(v);
  if (!r) return std::unexpected(std::move(r).error());
  if constexpr (std::is_same_v<T, json::Object>)
    return Args::Item(json::Value(std::move(*r)));
  else
    return Args::Item(std::move(*r));
}

}  // namespace

platform::Result<Args::Item> string_value(const json::Value& v) { return decoded<std::string>(v); }
platform::Result<Args::Item> bool_value(const json::Value& v) { return decoded<bool>(v); }
platform::Result<Args::Item> i64_value(const json::Value& v) { return decoded<std::int64_t>(v); }
platform::Result<Args::Item> object_value(const json::Value& v) { return decoded<json::Object>(v); }

}  // namespace tarnavel::app
