// Codecs: how a C++ type is read from and written as JSON, and the record
// machinery that derives both from one field table.
//
// Built in: std::string, bool, the integer types (range-checked, named "u32",
// "i64", ... in messages), double and float, std::optional<T> (null <-> none),
// std::vector<T> (a JSON array), std::map / std::unordered_map from string
// (a JSON object; the last of two equal keys wins), Value and Object (any
// JSON), enumerations with EnumNames<E> (a JSON string naming a variant) and
// every type with a Record<T> specialization.
//
// Every codec also describes what it writes, as a shape the page checks
// values against (`shape_of<T>()`, from the same field tables the writer
// walks, so the description cannot drift from the output):
//   "string" "boolean" "integer" "number" "null" "any" "object"
//   {"nullable": S}  {"list": S}  {"map": S}  {"enum": [names]}
//   {"record": name, "fields": {key: S, ...}}, with "open": true when the
//   record writes back keys its table does not name.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/json/codec_fwd.hpp"
#include "platform/json/decoder.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"

namespace platform::json {

// ---- fields of a record ------------------------------------------------

// required: a missing key fails with "missing field `k`"; in the array form
//           the element must be there.
// optional: a missing key leaves the member as a default-constructed record
//           has it; in the array form the element must still be there.
// defaulted: like optional, and the array form may also end before it.
enum class Presence { required, optional, defaulted };

template <class T, class M, class C = Codec<M>>
struct Field {
  using codec = C;
  std::string_view key;
  M T::*member;
  Presence presence = Presence::required;
  // A second key read into the same member (never written). Giving both is
  // a duplicate of `key`.
  std::string_view alias = {};

  constexpr Field optional() const { return Field{key, member, Presence::optional, alias}; }
  constexpr Field defaulted() const { return Field{key, member, Presence::defaulted, alias}; }
  constexpr Field also(std::string_view other) const { return Field{key, member, presence, other}; }
  // Read and write this field with codec C2 instead of Codec<M>.
  template <class C2>
  constexpr Field<T, M, C2> with() const {
    return Field<T, M, C2>{key, member, presence, alias};
  }
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member) {
  return Field<T, M>{key, member, Presence::required};
}

// A record declares:
//   template <> struct platform::json::Record<X> {
//     static constexpr std::string_view name = "X";          // for messages
//     static constexpr auto fields = std::tuple{field("a", &X::a), ...};
//     static constexpr Object X::*extra = &X::rest;          // optional
//   };
// `extra`, when declared, receives every key the table does not name (in
// input order, the last of two equal keys winning) and is written back after
// the named fields: in that order, or in ascending key order when the writer
// sorts keys.

template <class T>
concept HasRecord = requires {
  Record<T>::fields;
  Record<T>::name;
};

template <class T>
concept HasExtra = requires { Record<T>::extra; };

// A record that declares `static constexpr bool object_only = true;` has no
// array form: an array fails as a value of the wrong type.
template <class T>
concept ObjectOnly = requires { requires Record<T>::object_only; };

// A record that declares `static constexpr bool last_wins = true;` takes the
// last of two equal keys, as a generic parse does, instead of failing with
// "duplicate field".
template <class T>
concept LastWins = requires { requires Record<T>::last_wins; };

namespace detail {

template <class Tuple, class F, std::size_t... I>
constexpr void for_each_field(const Tuple& t, F&& f, std::index_sequence<I...>) {
  (f(std::get<I>(t), std::integral_constant<std::size_t, I>{}), ...);
}

template <class Tuple, class F, std::size_t... I>
bool visit_field(const Tuple& t, std::size_t index, F&& f, std::index_sequence<I...>) {
  bool result = false;
  (void)((I == index ? (result = f(std::get<I>(t)), true) : false) || ...);
  return result;
}

template <class T>
constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(Record<T>::fields)>>;

template <class T>
constexpr auto field_keys() {
  std::array<std::string_view, field_count<T>> keys{};
  for_each_field(
      Record<T>::fields, [&](const auto& f, auto i) { keys[i] = f.key; }, std::make_index_sequence<field_count<T>>{});
  return keys;
}

template <class T>
constexpr auto field_aliases() {
  std::array<std::string_view, field_count<T>> aliases{};
  for_each_field(
      Record<T>::fields, [&](const auto& f, auto i) { aliases[i] = f.alias; },
      std::make_index_sequence<field_count<T>>{});
  return aliases;
}

template <class T>
std::string struct_name() {
  return "struct " + std::string(Record<T>::name);
}

template <class T>
std::string length_expectation() {
  constexpr std::size_t n = field_count<T>;
  return struct_name<T>() + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

}  // namespace detail

template <class T>
bool decode_record(Decoder& d, T& out) {
  constexpr std::size_t n = detail::field_count<T>;
  constexpr auto& fields = Record<T>::fields;
  static constexpr auto keys = detail::field_keys<T>();
  static constexpr auto aliases = detail::field_aliases<T>();
  const auto seq = std::make_index_sequence<n>{};

  static const std::string expected = detail::struct_name<T>();
  auto shape = d.record_shape(expected, !ObjectOnly<T>);
  if (shape == Decoder::Shape::other) return false;

  if (shape == Decoder::Shape::array) {
    bool ok = true;
    bool ended = false;
    std::size_t consumed = 0;
    detail::for_each_field(
        fields,
        [&](const auto& f, auto i) {
          if (!ok) return;
          bool more = false;
          if (!ended) {
            if (!d.next_element(more)) {
              ok = false;
              return;
            }
            ended = !more;
          }
          if (ended) {
            if (f.presence == Presence::defaulted) return;
            d.fail_later("invalid length " + std::to_string(std::size_t{i}) + ", expected " +
                         detail::length_expectation<T>());
            ok = false;
            return;
          }
          using C = typename std::remove_cvref_t<decltype(f)>::codec;
          if (!C::decode(d, out.*(f.member)))
            ok = false;
          else
            ++consumed;
        },
        seq);
    return d.end_seq(ok, consumed, true);
  }

  bool seen[n > 0 ? n : 1] = {};
  bool ok = true;
  for (;;) {
    bool more = false;
    std::string_view key;
    if (!d.next_key(key, more)) {
      ok = false;
      break;
    }
    if (!more) break;
    std::size_t index = n;
    for (std::size_t i = 0; i < n; ++i)
      if (keys[i] == key || (!aliases[i].empty() && aliases[i] == key)) {
        index = i;
        break;
      }
    if (index < n) {
      if (seen[index] && d.road() == Road::text && !LastWins<T>) {
        d.fail_later("duplicate field `" + std::string(keys[index]) + "`");
        ok = false;
        break;
      }
      seen[index] = true;
      if (!d.colon() || !detail::visit_field(
                            fields, index,
                            [&](const auto& f) {
                              using C = typename std::remove_cvref_t<decltype(f)>::codec;
                              return C::decode(d, out.*(f.member));
                            },
                            seq)) {
        ok = false;
        break;
      }
    } else if constexpr (HasExtra<T>) {
      std::string name(key);
      Value v;
      if (!d.colon() || !d.read_value(v)) {
        ok = false;
        break;
      }
      (out.*(Record<T>::extra)).insert_or_assign(std::move(name), std::move(v));
    } else {
      if (!d.colon() || !d.skip_value()) {
        ok = false;
        break;
      }
    }
  }
  if (ok) {
    detail::for_each_field(
        fields,
        [&](const auto& f, auto i) {
          if (ok && !seen[i] && f.presence == Presence::required) {
            d.fail_later("missing field `" + std::string(f.key) + "`");
            ok = false;
          }
        },
        seq);
  }
  return d.end_map(ok);
}

template <class T>
void write_record(Writer& w, const T& v) {
  w.begin_object();
  detail::for_each_field(
      Record<T>::fields,
      [&](const auto& f, auto) {
        using C = typename std::remove_cvref_t<decltype(f)>::codec;
        w.key(f.key);
        C::write(w, v.*(f.member));
      },
      std::make_index_sequence<detail::field_count<T>>{});
  if constexpr (HasExtra<T>) {
    const Object& extra = v.*(Record<T>::extra);
    if (w.options().sort_keys) {
      // Kept entries in ascending byte order of their keys, like the members
      // of every kept value under this option.
      std::vector<const Member*> sorted;
      sorted.reserve(extra.size());
      for (const Member& m : extra) sorted.push_back(&m);
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const Member* a, const Member* b) { return a->first < b->first; });
      for (const Member* m : sorted) {
        w.key(m->first);
        w.value(m->second);
      }
    } else {
      for (const auto& [k, value] : extra) {
        w.key(k);
        w.value(value);
      }
    }
  }
  w.end_object();
}

// What write_record writes: every field of the table, in order, with its
// codec's shape.
template <class T>
Value record_shape() {
  Object fields;
  detail::for_each_field(
      Record<T>::fields,
      [&](const auto& f, auto) {
        using C = typename std::remove_cvref_t<decltype(f)>::codec;
        fields.push_back(std::string(f.key), C::shape());
      },
      std::make_index_sequence<detail::field_count<T>>{});
  Object shape{{"record", Value(std::string(Record<T>::name))}, {"fields", Value(std::move(fields))}};
  if constexpr (HasExtra<T>) shape.push_back("open", Value(true));
  return Value(std::move(shape));
}

// Shapes built from others.
inline Value nullable_shape(Value of) { return Value(Object{{"nullable", std::move(of)}}); }
inline Value list_shape(Value of) { return Value(Object{{"list", std::move(of)}}); }
inline Value map_shape(Value of) { return Value(Object{{"map", std::move(of)}}); }
// A string naming one of `names`.
inline Value enum_shape(std::span<const std::string_view> names) {
  Array variants;
  for (std::string_view name : names) variants.emplace_back(std::string(name));
  return Value(Object{{"enum", Value(std::move(variants))}});
}

// The shape of what Codec<T> writes.
template <class T>
Value shape_of() {
  return Codec<T>::shape();
}

// ---- built-in codecs -----------------------------------------------------

template <class T>
  requires HasRecord<T>
struct Codec<T> {
  static bool decode(Decoder& d, T& out) { return decode_record(d, out); }
  static void write(Writer& w, const T& v) { write_record(w, v); }
  static Value shape() { return record_shape<T>(); }
};

template <>
struct Codec<std::string> {
  static bool decode(Decoder& d, std::string& out) { return d.read_string(out); }
  static void write(Writer& w, const std::string& v) { w.string(v); }
  static Value shape() { return Value("string"); }
};

template <>
struct Codec<bool> {
  static bool decode(Decoder& d, bool& out) { return d.read_bool(out); }
  static void write(Writer& w, bool v) { w.boolean(v); }
  static Value shape() { return Value("boolean"); }
};

namespace detail {
template <class I>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<I>;
  switch (sizeof(I)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}
}  // namespace detail

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
struct Codec<I> {
  static constexpr std::string_view name = detail::integer_name<I>();
  static bool decode(Decoder& d, I& out) {
    Number n;
    if (!d.read_number(n, name)) return false;
    switch (n.kind) {
      case Number::Kind::u64:
        if (n.u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) break;
        out = static_cast<I>(n.u);
        return true;
      case Number::Kind::i64:
        if constexpr (std::is_signed_v<I>) {
          if (n.i < static_cast<std::int64_t>(std::numeric_limits<I>::min())) break;
          out = static_cast<I>(n.i);
          return true;
        }
        break;
      case Number::Kind::f64:
        d.fail("invalid type: " + describe_number(n) + ", expected " + std::string(name));
        return false;
    }
    d.fail_invalid_value(n, name);
    return false;
  }
  static void write(Writer& w, I v) {
    if constexpr (std::is_signed_v<I>)
      w.integer(v);
    else
      w.unsigned_integer(v);
  }
  static Value shape() { return Value("integer"); }
};

template <class F>
  requires std::is_floating_point_v<F>
struct Codec<F> {
  static bool decode(Decoder& d, F& out) {
    Number n;
    if (!d.read_number(n, sizeof(F) == 4 ? "f32" : "f64")) return false;
    switch (n.kind) {
      case Number::Kind::u64: out = static_cast<F>(n.u); break;
      case Number::Kind::i64: out = static_cast<F>(n.i); break;
      case Number::Kind::f64: out = static_cast<F>(n.f); break;
    }
    return true;
  }
  static void write(Writer& w, F v) { w.number(static_cast<double>(v)); }
  static Value shape() { return Value("number"); }
};

// std::optional read and written with codec C for the value (null for none).
template <class C>
struct OptionalOf {
  template <class T>
  static bool decode(Decoder& d, std::optional<T>& out) {
    if (d.peek() == 'n') {
      out.reset();
      return d.read_null();
    }
    T v{};
    if (!C::decode(d, v)) return false;
    out = std::move(v);
    return true;
  }
  template <class T>
  static void write(Writer& w, const std::optional<T>& v) {
    if (v)
      C::write(w, *v);
    else
      w.null();
  }
  static Value shape() { return nullable_shape(C::shape()); }
};

// std::vector read and written with codec C for each element.
template <class C>
struct ListOf {
  template <class T>
  static bool decode(Decoder& d, std::vector<T>& out) {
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
  template <class T>
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& e : v) C::write(w, e);
    w.end_array();
  }
  static Value shape() { return list_shape(C::shape()); }
};

// std::optional read with codec C when the next value is of JSON type
// `type`; a value of any other type is checked, skipped and read as none.
// For documents where a member of the wrong type counts as a missing one.
template <class C, JsonType type>
struct WhenType {
  template <class T>
  static bool decode(Decoder& d, std::optional<T>& out) {
    out.reset();
    if (d.next_type() != type) return d.skip_value();
    return OptionalOf<C>::decode(d, out);
  }
  template <class T>
  static void write(Writer& w, const std::optional<T>& v) {
    OptionalOf<C>::write(w, v);
  }
  static Value shape() { return OptionalOf<C>::shape(); }
};

template <class T>
struct Codec<std::optional<T>> : OptionalOf<Codec<T>> {};

template <class T>
struct Codec<std::vector<T>> : ListOf<Codec<T>> {};

namespace detail {
template <class M>
struct MapCodec {
  using T = typename M::mapped_type;
  static bool decode(Decoder& d, M& out) {
    if (!d.begin_map("a map")) return false;
    out.clear();
    bool ok = true;
    for (;;) {
      bool more = false;
      std::string_view k;
      if (!d.next_key(k, more)) {
        ok = false;
        break;
      }
      if (!more) break;
      std::string key(k);
      T v{};
      if (!d.colon() || !Codec<T>::decode(d, v)) {
        ok = false;
        break;
      }
      out.insert_or_assign(std::move(key), std::move(v));
    }
    return d.end_map(ok);
  }
  static void write(Writer& w, const M& m) {
    w.begin_object();
    for (const auto& [k, v] : m) {
      w.key(k);
      Codec<T>::write(w, v);
    }
    w.end_object();
  }
  static Value shape() { return map_shape(Codec<T>::shape()); }
};
}  // namespace detail

template <class T, class Cmp, class A>
struct Codec<std::map<std::string, T, Cmp, A>> : detail::MapCodec<std::map<std::string, T, Cmp, A>> {};
template <class T, class H, class E, class A>
struct Codec<std::unordered_map<std::string, T, H, E, A>>
    : detail::MapCodec<std::unordered_map<std::string, T, H, E, A>> {};

template <>
struct Codec<Value> {
  static bool decode(Decoder& d, Value& out) { return d.read_value(out); }
  static void write(Writer& w, const Value& v) { w.value(v); }
  static Value shape() { return Value("any"); }
};

template <>
struct Codec<Object> {
  static bool decode(Decoder& d, Object& out) {
    int c = d.peek();
    if (c < 0 || c != '{') {
      // Reuse the reader's messages for end of input and wrong types.
      return d.begin_map("a map") && false;
    }
    Value v;
    if (!d.read_value(v)) return false;
    out = std::move(*v.if_object());
    return true;
  }
  static void write(Writer& w, const Object& o) { w.value(Value(o)); }
  static Value shape() { return Value("object"); }
};

// Enumerations travel as strings:
//   template <> struct platform::json::EnumNames<Kind> {
//     static constexpr std::array values{std::pair{Kind::a, std::string_view("a")}, ...};
//   };
template <class E>
  requires(std::is_enum_v<E> && requires { EnumNames<E>::values; })
struct Codec<E> {
  static constexpr auto& values = EnumNames<E>::values;
  static constexpr std::size_t n = std::size(EnumNames<E>::values);
  static constexpr auto names = [] {
    std::array<std::string_view, n> a{};
    for (std::size_t i = 0; i < n; ++i) a[i] = values[i].second;
    return a;
  }();
  static bool decode(Decoder& d, E& out) {
    std::size_t index = 0;
    if (!d.read_variant(index, names.data(), n)) return false;
    out = values[index].first;
    return true;
  }
  static void write(Writer& w, E v) {
    for (const auto& [e, name] : values)
      if (e == v) {
        w.string(name);
        return;
      }
    w.null();
  }
  static Value shape() { return enum_shape(names); }
};

// Name of an enumeration value (empty when it has none).
template <class E>
  requires requires { EnumNames<E>::values; }
constexpr std::string_view enum_name(E v) {
  for (const auto& [e, name] : EnumNames<E>::values)
    if (e == v) return name;
  return {};
}

// ---- whole documents -----------------------------------------------------

// From JSON text or bytes: one value, only white space after it; errors end
// with " at line L column C".
template <class T>
Result<T> decode(std::string_view text) {
  Decoder d(text, Road::text);
  T v{};
  if (!Codec<T>::decode(d, v) || !d.end()) return fail(d.error());
  return v;
}

template <class T>
Result<T> decode(std::span<const std::uint8_t> bytes) {
  return decode<T>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// One member of a document's top-level object, decoded as T straight from
// the text (no generic Value is built): the object's other members are
// checked and skipped. None when the document is no object or has no member
// `key`; a second member `key` fails with "duplicate field `key`". Errors end
// with " at line L column C".
template <class T>
Result<std::optional<T>> decode_member(std::string_view text, std::string_view key) {
  Decoder d(text, Road::text);
  std::optional<T> out;
  if (d.peek() != '{') {
    if (!d.skip_value() || !d.end()) return fail(d.error());
    return out;
  }
  bool ok = d.begin_map("a map");
  bool more = true;
  std::string_view k;
  while (ok && (ok = d.next_key(k, more)) && more) {
    if (k != key) {
      ok = d.colon() && d.skip_value();
    } else if (out) {
      d.fail_later("duplicate field `" + std::string(key) + "`");
      ok = false;
    } else {
      out.emplace();
      ok = d.colon() && Codec<T>::decode(d, *out);
    }
  }
  if (!d.end_map(ok) || !d.end()) return fail(d.error());
  return out;
}

// From JSON text with codec C, skipped members judged as `skipping` says.
template <class T, class C = Codec<T>>
Result<T> decode_with(std::string_view text, Skipping skipping) {
  Decoder d(text, Road::text, skipping);
  T v{};
  if (!C::decode(d, v) || !d.end()) return fail(d.error());
  return v;
}

// From an already parsed Value: no positions; the last of two equal keys
// wins; a record array that is too long fails with "invalid length N,
// expected fewer elements in array".
template <class T>
Result<T> decode_value(const Value& value) {
  std::string text = write(value);
  Decoder d(text, Road::value);
  T v{};
  if (!Codec<T>::decode(d, v) || !d.end()) return fail(d.error());
  return v;
}

template <class T>
std::string encode(const T& v, Style style = Style::compact) {
  Writer w(style);
  Codec<T>::write(w, v);
  return w.take();
}

// With writer options: sort_keys orders the members of the Value and Object
// parts (kept extra values, generic bodies); record fields keep their order.
template <class T>
std::string encode(const T& v, WriteOptions options) {
  Writer w(options);
  Codec<T>::write(w, v);
  return w.take();
}

template <class T>
std::string encode_pretty(const T& v) {
  return encode(v, Style::pretty);
}

// The record as a generic Value (objects in the writer's order).
template <class T>
Value to_value(const T& v) {
  auto r = parse(encode(v));
  return r ? std::move(*r) : Value();
}

}  // namespace platform::json
