// Fuzz target: any bytes as a URL, alone and against a base, as a form
// body and as text to repair, lower-case and trim. Nothing may crash, a
// serialised URL must parse back to itself and a form body must survive a
// round trip.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/text/case.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/whitespace.hpp"
#include "platform/url/form.hpp"
#include "platform/url/url.hpp"
#include "platform/url/url_safety.hpp"

namespace {

void check_round_trip(const platform::url::Url& u) {
  auto again = platform::url::Url::parse(u.href());
  if (!again || again->href() != u.href()) __builtin_trap();
  (void)u.origin();
  (void)u.host();
  (void)u.pathname();
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the fuzzing engine calls it by this name
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const auto base = platform::url::Url::parse("https://user:pw@base.example:8443/a/b/c?q#f");
  static const auto file_base = platform::url::Url::parse("file:///C:/dir/file");

  if (auto u = platform::url::Url::parse(input)) check_round_trip(*u);
  if (auto u = platform::url::Url::parse(input, &*base)) check_round_trip(*u);
  if (auto u = platform::url::Url::parse(input, &*file_base)) check_round_trip(*u);
  (void)platform::url::is_secure_url(input);
  (void)platform::url::url_origin(input);
  (void)platform::url::is_local_address(input);

  // The text helpers the parser and its callers use, on the same bytes.
  if (!platform::text::is_valid_utf8(platform::text::to_valid_utf8(input))) __builtin_trap();
  if (!platform::text::is_valid_utf8(platform::text::to_lower(input))) __builtin_trap();
  if (platform::text::trim(input).size() > input.size()) __builtin_trap();

  auto pairs = platform::url::form_parse(input);
  if (platform::url::form_parse(platform::url::form_serialize(pairs)) != pairs) __builtin_trap();
  return 0;
}
