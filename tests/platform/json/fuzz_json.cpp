// Reader on arbitrary bytes, generic and through a record: whatever parses
// must write, read back and write again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"

namespace {

struct Entry {
  std::string id;
  std::optional<std::string> note;
  std::vector<std::int64_t> values;
  std::map<std::string, double> weights;
  bool flag = false;
  platform::json::Object rest;
};

}  // namespace

template <>
struct platform::json::Record<Entry> {
  static constexpr std::string_view name = "Entry";
  static constexpr auto fields = std::tuple{
      field("id", &Entry::id),
      field("note", &Entry::note).defaulted(),
      field("values", &Entry::values).defaulted(),
      field("weights", &Entry::weights).defaulted(),
      field("flag", &Entry::flag).defaulted(),
  };
  static constexpr Object Entry::*extra = &Entry::rest;
};

// NOLINTNEXTLINE(readability-identifier-naming): the fuzzing engine calls it by this name
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace json = platform::json;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto dup : {json::Duplicates::last_wins, json::Duplicates::keep}) {
    auto v = json::parse(text, {dup});
    if (!v) continue;
    for (auto style : {json::Style::compact, json::Style::pretty}) {
      std::string once = json::write(*v, {style, false});
      auto again = json::parse(once, {dup});
      if (!again) std::abort();
      if (json::write(*again, {style, false}) != once) std::abort();
    }
    // The value road accepts what the text road accepts, after last-wins.
    auto from_text = json::decode<std::vector<Entry>>(text);
    auto from_value = json::decode_value<std::vector<Entry>>(*v);
    if (from_text && !from_value) std::abort();
  }
  auto entries = json::decode<std::vector<Entry>>(text);
  if (entries) {
    std::string once = json::encode(*entries);
    auto again = json::decode<std::vector<Entry>>(once);
    if (!again || json::encode(*again) != once) std::abort();
  }
  return 0;
}
