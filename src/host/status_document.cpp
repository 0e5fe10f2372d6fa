#include "host/status_document.hpp"

#include "platform/json/codec.hpp"

// The status JSON as the record reads it, decoded straight from the text:
// members no rule reads are checked and skipped, never built, and a member
// of another type than its rule wants reads as missing. Two equal keys: the
// last one counts.
namespace tarnavel::host::status_json {

struct Description {
  std::optional<std::string> text;
};

struct SampleElement {
  std::optional<std::string> name;
  std::optional<std::string> id;
};

struct Players {
  std::optional<std::uint32_t> online;
  std::optional<std::uint32_t> max;
  std::optional<std::vector<PlayerSampleEntry>> sample;
};

struct Document {
  std::optional<Players> players;
  std::optional<std::string> motd;
};

// Only an integer written without fraction, exponent or sign counts (the
// reader gives those, and only those, the unsigned kind); it keeps its low
// 32 bits.
struct Count {
  static bool decode(platform::json::Decoder& d, std::optional<std::uint32_t>& out);
};

// "description" when it is a string, else its "text" when that is one.
struct Motd {
  static bool decode(platform::json::Decoder& d, std::optional<std::string>& out);
};

// "sample" when it is an array: its elements whose "name" and "id" are both
// strings, in order; the others are skipped.
struct Sample {
  static bool decode(platform::json::Decoder& d, std::optional<std::vector<PlayerSampleEntry>>& out);
};

template <class T, platform::json::JsonType type>
using When = platform::json::WhenType<platform::json::Codec<T>, type>;

}  // namespace tarnavel::host::status_json

template <>
struct platform::json::Record<tarnavel::host::status_json::Description> {
  using T = tarnavel::host::status_json::Description;
  static constexpr std::string_view name = "Description";
  static constexpr bool object_only = true;
  static constexpr bool last_wins = true;
  static constexpr auto fields = std::tuple{
      field("text", &T::text).optional().with<tarnavel::host::status_json::When<std::string, JsonType::string>>()};
};

template <>
struct platform::json::Record<tarnavel::host::status_json::SampleElement> {
  using T = tarnavel::host::status_json::SampleElement;
  static constexpr std::string_view name = "SampleElement";
  static constexpr bool object_only = true;
  static constexpr bool last_wins = true;
  static constexpr auto fields = std::tuple{
      field("name", &T::name).optional().with<tarnavel::host::status_json::When<std::string, JsonType::string>>(),
      field("id", &T::id).optional().with<tarnavel::host::status_json::When<std::string, JsonType::string>>(),
  };
};

template <>
struct platform::json::Record<tarnavel::host::status_json::Players> {
  using T = tarnavel::host::status_json::Players;
  static constexpr std::string_view name = "Players";
  static constexpr bool object_only = true;
  static constexpr bool last_wins = true;
  static constexpr auto fields = std::tuple{
      field("online", &T::online).optional().with<tarnavel::host::status_json::Count>(),
      field("max", &T::max).optional().with<tarnavel::host::status_json::Count>(),
      field("sample", &T::sample).optional().with<tarnavel::host::status_json::Sample>(),
  };
};

template <>
struct platform::json::Record<tarnavel::host::status_json::Document> {
  using T = tarnavel::host::status_json::Document;
  static constexpr std::string_view name = "Document";
  static constexpr bool object_only = true;
  static constexpr bool last_wins = true;
  static constexpr auto fields = std::tuple{
      field("players", &T::players)
          .optional()
          .with<tarnavel::host::status_json::When<tarnavel::host::status_json::Players, JsonType::object>>(),
      field("description", &T::motd).optional().with<tarnavel::host::status_json::Motd>(),
  };
};

namespace tarnavel::host {

namespace json = platform::json;
using platform::fail;
using platform::Result;

namespace {

// One element of "sample": an entry when its "name" and "id" are strings.
bool player_sample_from_json(json::Decoder& d, std::optional<PlayerSampleEntry>& out) {
  std::optional<status_json::SampleElement> element;
  if (!status_json::When<status_json::SampleElement, json::JsonType::object>::decode(d, element)) return false;
  out.reset();
  if (element && element->name && element->id)
    out = PlayerSampleEntry{std::move(*element->name), std::move(*element->id)};
  return true;
}

// The elements of the "sample" array that make entries; the others leave
// nothing behind.
bool player_sample_entries(json::Decoder& d, std::vector<PlayerSampleEntry>& out) {
  if (!d.begin_seq("a sequence")) return false;
  bool ok = true;
  for (;;) {
    bool more = false;
    if (!(ok = d.next_element(more)) || !more) break;
    if (d.next_type() != json::JsonType::object) {
      // No entry can come of it: skipped on the short road.
      if (!(ok = d.skip_value())) break;
      continue;
    }
    std::optional<PlayerSampleEntry> entry;
    if (!(ok = player_sample_from_json(d, entry))) break;
    if (entry) out.push_back(std::move(*entry));
  }
  return d.end_seq(ok);
}

}  // namespace

bool status_json::Count::decode(json::Decoder& d, std::optional<std::uint32_t>& out) {
  out.reset();
  if (d.next_type() != json::JsonType::number) return d.skip_value();
  json::Number n;
  if (!d.read_number(n, "u32")) return false;
  if (n.kind == json::Number::Kind::u64) out = static_cast<std::uint32_t>(n.u);
  return true;
}

bool status_json::Motd::decode(json::Decoder& d, std::optional<std::string>& out) {
  out.reset();
  switch (d.next_type().value_or(json::JsonType::null)) {
    case json::JsonType::string: {
      std::string text;
      if (!d.read_string(text)) return false;
      out = std::move(text);
      return true;
    }
    case json::JsonType::object: {
      Description description;
      if (!json::Codec<Description>::decode(d, description)) return false;
      out = std::move(description.text);
      return true;
    }
    default: return d.skip_value();
  }
}

bool status_json::Sample::decode(json::Decoder& d, std::optional<std::vector<PlayerSampleEntry>>& out) {
  out.reset();
  if (d.next_type() != json::JsonType::array) return d.skip_value();
  std::vector<PlayerSampleEntry> entries;
  if (!player_sample_entries(d, entries)) return false;
  out = std::move(entries);
  return true;
}

Result<StatusDocument> status_document(std::string_view text) {
  // Skipped members are judged as a full parse judges them, so a document
  // is accepted exactly when it is one well-formed JSON value.
  using Top = status_json::When<status_json::Document, json::JsonType::object>;
  auto decoded = json::decode_with<std::optional<status_json::Document>, Top>(text, json::Skipping::full);
  if (!decoded) return fail(decoded.error());
  StatusDocument doc;
  if (auto& top = *decoded) {
    doc.motd = std::move(top->motd);
    if (auto& players = top->players) {
      doc.players = players->online;
      doc.max_players = players->max;
      doc.player_sample = std::move(players->sample);
    }
  }
  return doc;
}

}  // namespace tarnavel::host
