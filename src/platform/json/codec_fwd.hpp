// The light part of the codec: enough to declare that a type has a JSON
// codec defined elsewhere, so record headers need not include the reader or
// the writer.
//
//   // listing.hpp
//   #include "platform/json/codec_fwd.hpp"
//   struct Listing { ... };
//   TARNAVEL_JSON_DECLARE_CODEC(Listing);
//
//   // listing.cpp
//   #include "platform/json/codec.hpp"
//   template <> struct platform::json::Record<Listing> { ... };
//   TARNAVEL_JSON_RECORD_CODEC(Listing)
#pragma once

namespace platform::json {

class Decoder;
class Value;
class Writer;

// Codec<T>: static bool decode(Decoder&, T&), static void write(Writer&, const T&)
// and static Value shape() (what write writes; see codec.hpp).
template <class T, class Enable = void>
struct Codec;

// A record's field table; see codec.hpp.
template <class T>
struct Record;

// Names of an enumeration's variants; see codec.hpp.
template <class E>
struct EnumNames;

}  // namespace platform::json

// Declares Codec<T> with its functions defined in one source file (in a
// header, at global scope); shape() is defined only for a codec whose
// values travel to the page.
#define TARNAVEL_JSON_DECLARE_CODEC(...)                                  \
  template <>                                                             \
  struct platform::json::Codec<__VA_ARGS__> {                             \
    static bool decode(::platform::json::Decoder& d, __VA_ARGS__& out);   \
    static void write(::platform::json::Writer& w, const __VA_ARGS__& v); \
    static ::platform::json::Value shape();                               \
  }

// Defines a declared Codec<T> from Record<T> (in the source file that holds
// the Record specialization, at global scope).
#define TARNAVEL_JSON_RECORD_CODEC(...)                                                               \
  bool platform::json::Codec<__VA_ARGS__>::decode(::platform::json::Decoder& d, __VA_ARGS__& out) {   \
    return ::platform::json::decode_record<__VA_ARGS__>(d, out);                                      \
  }                                                                                                   \
  void platform::json::Codec<__VA_ARGS__>::write(::platform::json::Writer& w, const __VA_ARGS__& v) { \
    ::platform::json::write_record<__VA_ARGS__>(w, v);                                                \
  }

// Defines a declared Codec<T>'s shape from Record<T>, for a record the page
// receives (beside TARNAVEL_JSON_RECORD_CODEC). A record's shape needs the
// shapes of its fields' codecs; a declared codec without this has none, and
// asking for it fails to link.
#define TARNAVEL_JSON_RECORD_SHAPE(...)                                 \
  ::platform::json::Value platform::json::Codec<__VA_ARGS__>::shape() { \
    return ::platform::json::record_shape<__VA_ARGS__>();               \
  }
