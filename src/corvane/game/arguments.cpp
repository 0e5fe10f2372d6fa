#include "corvane/game/arguments.hpp"

#include "corvane/game/codec_support.hpp"

using namespace corvane::game;

// An element is read whole first: a string becomes the plain form, anything
// else is kept as a value.
bool platform::json::Codec<GameArgEntry>::decode(Decoder& d, GameArgEntry& out) {
  Value v;
  if (!SortedValueCodec::decode(d, v)) return false;
  if (std::string* s = v.if_string())
    out.form = std::move(*s);
  else
    out.form = std::move(v);
  return true;
}

void platform::json::Codec<GameArgEntry>::write(Writer& w, const GameArgEntry& v) {
  if (const std::string* s = v.plain())
    w.string(*s);
  else
    w.value(*v.value());
}

template <>
struct platform::json::Record<Arguments> {
  static constexpr std::string_view name = "Arguments";
  static constexpr auto fields = std::tuple{
      field("game", &Arguments::game).optional(),
      field("jvm", &Arguments::jvm).optional().with<OptionalOf<ListOf<SortedValueCodec>>>(),
  };
};

TARNAVEL_JSON_RECORD_CODEC(corvane::game::Arguments)
