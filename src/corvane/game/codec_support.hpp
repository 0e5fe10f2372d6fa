// Codec pieces shared by the game records' source files (never included by
// headers): maps that keep document order, and kept JSON values whose
// objects hold their keys sorted, each key once.
#pragma once

#include "corvane/game/ordered_map.hpp"
#include "platform/json/codec.hpp"

template <class T>
struct platform::json::Codec<corvane::game::OrderedMap<T>>
    : platform::json::detail::MapCodec<corvane::game::OrderedMap<T>> {};

namespace corvane::game {

// A kept JSON value: a repeated key keeps its later value and every object's
// members are sorted by key, so the value is written back in key order.
struct SortedValueCodec {
  static bool decode(platform::json::Decoder& d, platform::json::Value& out) {
    if (!d.read_value(out, platform::json::Duplicates::last_wins)) return false;
    out.sort_keys_recursive();
    return true;
  }
  static void write(platform::json::Writer& w, const platform::json::Value& v) { w.value(v); }
};

// Optional and list fields whose values use another codec (e.g. SortedValueCodec).
using platform::json::ListOf;
using platform::json::OptionalOf;

// Writer options of every game document: kept values in key order.
inline platform::json::WriteOptions game_write_options(platform::json::Style style) {
  return platform::json::WriteOptions{style, true};
}

}  // namespace corvane::game
