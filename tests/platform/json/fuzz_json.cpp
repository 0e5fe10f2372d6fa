// Reader on arbitrary bytes; whatever parses must write, read back and write
// again to the same bytes, in both styles.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/json/json.hpp"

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
  }
  return 0;
}
