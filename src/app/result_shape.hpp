// The shapes commands declare beside their registration: a result (or an
// event's payload) is the record the body encodes, so its shape comes from
// the same field table the writer walks and cannot drift from the output.
//
//   t.add_task("list_servers", {...}, body, app::result_of<ServerListResult>());
#pragma once

#include "app/dispatcher.hpp"
#include "platform/json/codec.hpp"

namespace tarnavel::app {

// What platform::json::encode(T) writes.
template <class T>
constexpr ShapeFn result_of() {
  return &platform::json::shape_of<T>;
}

// What encode(T) writes, or null (an answer that may be empty).
template <class T>
constexpr ShapeFn result_or_null() {
  return [] { return platform::json::nullable_shape(platform::json::shape_of<T>()); };
}

}  // namespace tarnavel::app
