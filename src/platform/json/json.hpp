// JSON for every subsystem: a generic Value, a strict reader with precise
// messages ("... at line L column C"), a compact and a pretty writer, and
// record codecs that read and write a struct from one field table.
//
//   #include "platform/json/json.hpp"
//   namespace json = platform::json;
//
//   struct Mod {
//     std::string id;
//     std::optional<std::string> url;    // null <-> none
//     std::vector<std::string> tags;     // absent -> empty
//     std::uint32_t size = 0;
//   };
//   template <>
//   struct platform::json::Record<Mod> {
//     static constexpr std::string_view name = "Mod";     // "struct Mod" in messages
//     static constexpr auto fields = std::tuple{
//         field("id", &Mod::id),                          // required
//         field("url", &Mod::url).optional(),             // may be absent (object form)
//         field("tags", &Mod::tags).defaulted(),          // may be absent, array may end before it
//         field("size", &Mod::size).defaulted(),
//     };
//   };
//
//   json::Result<Mod> m = json::decode<Mod>(R"({"id":"a","size":3})");     // from text/bytes
//   json::Result<Mod> n = json::decode<Mod>(R"(["a",null])");             // array form
//   // m.error(): "missing field `id` at line 1 column 2" and the like
//   std::string compact = json::encode(*m);         // {"id":"a","url":null,"tags":[],"size":3}
//   std::string pretty = json::encode_pretty(*m);   // two-space indent
//
//   json::Result<json::Value> v = json::parse(text);                 // generic value
//   json::Result<Mod> o = json::decode_value<Mod>(*v);               // from a Value (no positions)
//   std::string body = json::write(*v, {json::Style::compact, /*sort_keys=*/true});
//
// A record used by other source files declares its codec in its header with
// TARNAVEL_JSON_DECLARE_CODEC(T) (codec_fwd.hpp) and defines it beside the
// Record specialization with TARNAVEL_JSON_RECORD_CODEC(T). A field can use
// another codec: field("when", &X::when).with<MyTimeCodec>(), where the codec
// has static bool decode(Decoder&, M&) and static void write(Writer&, const M&)
// built from the Decoder's read_* calls (Decoder::fail for own messages).
#pragma once

#include "platform/error/error.hpp"
#include "platform/json/codec.hpp"
#include "platform/json/decoder.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"

namespace platform::json {
using platform::Result;
}
