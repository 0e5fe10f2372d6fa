// Codec pieces shared by the game records' source files (never included by
// headers): maps that keep document order, and kept JSON values whose
// objects hold their keys sorted, each key once.
#pragma once

#include <optional>
#include <vector>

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

// std::optional<M> read and written with codec C for the value.
template <class C>
struct OptionalOf {
  template <class M>
  static bool decode(platform::json::Decoder& d, std::optional<M>& out) {
    if (d.peek() == 'n') {
      out.reset();
      return d.read_null();
    }
    M v{};
    if (!C::decode(d, v)) return false;
    out = std::move(v);
    return true;
  }
  template <class M>
  static void write(platform::json::Writer& w, const std::optional<M>& v) {
    if (v)
      C::write(w, *v);
    else
      w.null();
  }
};

// std::vector<M> read and written with codec C for each element.
template <class C>
struct ListOf {
  template <class M>
  static bool decode(platform::json::Decoder& d, std::vector<M>& out) {
    if (!d.begin_seq("a sequence")) return false;
    out.clear();
    bool ok = true;
    for (;;) {
      bool more = false;
      if (!d.next_element(more)) {
        ok = false;
        break;
      }
      if (!more) break;
      out.emplace_back();
      if (!C::decode(d, out.back())) {
        ok = false;
        break;
      }
    }
    return d.end_seq(ok);
  }
  template <class M>
  static void write(platform::json::Writer& w, const std::vector<M>& v) {
    w.begin_array();
    for (const auto& e : v) C::write(w, e);
    w.end_array();
  }
};

// Writer options of every game document: kept values in key order.
inline platform::json::WriteOptions game_write_options(platform::json::Style style) {
  return platform::json::WriteOptions{style, true};
}

}  // namespace corvane::game
