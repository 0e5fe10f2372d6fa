// The CurseForge answer decoder against the plain reader. Every input is
// decoded as each answer the catalogue reads, two ways: straight from the
// text by the records (decode_data_member), and by the plain reader into a
// generic value whose "data" member is then decoded. Both must accept the
// same inputs and give the same values. The records skip members they do not
// read without a nesting limit, without decoding escapes and without
// converting numbers, so where the plain reader refuses only such a member
// the records may accept; inputs with repeated keys are left out (the records
// refuse them, the generic value keeps the last).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pack/curseforge/api.hpp"
#include "platform/json/json.hpp"

namespace {

namespace json = platform::json;
using namespace tarnavel::pack::curseforge;

// Faults of the plain reader that skipping does not look for: nesting,
// surrogate pairs in escapes, numbers beyond the range of a double.
bool skippable_fault(const platform::Error& e) {
  const auto* info = e.find_detail<json::ErrorInfo>();
  if (!info) return false;
  const std::string& d = info->description;
  return d == "recursion limit exceeded" || d == "lone leading surrogate in hex escape" ||
         d == "unexpected end of hex escape" || d == "number out of range";
}

[[noreturn]] void mismatch(std::string_view what, std::string_view type, std::string_view body,
                           std::string_view records, std::string_view plain) {
  std::fprintf(stderr, "%.*s decoding %.*s\nbody: %.*s\nrecords: %.*s\nplain: %.*s\n", int(what.size()), what.data(),
               int(type.size()), type.data(), int(body.size()), body.data(), int(records.size()), records.data(),
               int(plain.size()), plain.data());
  std::abort();
}

template <class T>
std::string outcome(const platform::Result<std::optional<T>>& r) {
  if (!r) return "error: " + platform::error_string(r.error());
  return *r ? json::encode(**r) : "none";
}

template <class T>
void compare(std::string_view type, std::string_view body, const platform::Result<json::Value>& plain) {
  auto records = decode_data_member<T>(body);
  if (!plain) {
    if (records && !skippable_fault(plain.error()))
      mismatch("the records accept what the plain reader refuses", type, body, outcome(records),
               platform::error_string(plain.error()));
    return;
  }
  platform::Result<std::optional<T>> generic = std::optional<T>{};
  if (const json::Value* data = plain->find("data")) {
    auto value = json::decode_value<T>(*data);
    if (value)
      generic = std::optional<T>(std::move(*value));
    else
      generic = std::unexpected(std::move(value).error());
  }
  if (records.has_value() != generic.has_value())
    mismatch(records ? "only the records accept" : "only the plain reader accepts", type, body, outcome(records),
             outcome(generic));
  if (records && outcome(records) != outcome(generic))
    mismatch("the values differ", type, body, outcome(records), outcome(generic));
  // A well-formed body never fails as a body.
  if (!records && json::is_malformed(records.error()))
    mismatch("a well-formed body fails as malformed", type, body, outcome(records), outcome(generic));
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the fuzzing engine calls it by this name
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto plain = json::parse(body);
  if (plain) {
    auto kept = json::parse(body, {json::Duplicates::keep});
    if (!kept || json::write(*kept) != json::write(*plain)) return 0;  // repeated keys
  }
  compare<std::vector<CfHit>>("search hits", body, plain);
  compare<std::vector<CfVer>>("file listing", body, plain);
  compare<std::vector<CfFileInfo>>("file lookup", body, plain);
  compare<CfFileInfo>("one file", body, plain);
  compare<json::Value>("generic data", body, plain);
  return 0;
}
