/*
 * Keeps header fields in one vector in insertion order, so each lookup is a linear scan that
 * matches names through header_name_equal. Adding does no validation: validate_header is a
 * separate check that the methods here never call.
 */
#include "platform/http/headers.hpp"

#include <algorithm>
#include <cstring>

#include "platform/text/case.hpp"

namespace platform::http {
namespace {

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 'a' (0x61).
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  // strchr also matches the terminating NUL, so c != 0 is needed to refuse a zero byte.
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

}  // namespace

bool header_name_equal(std::string_view a, std::string_view b) { return platform::text::iequals_ascii(a, b); }

void Headers::add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

void Headers::set(std::string name, std::string value) {
  // The new field goes to the end, not to the place of the one it replaces.
  remove(name);
  add(std::move(name), std::move(value));
}

std::size_t Headers::remove(std::string_view name) {
  return std::erase_if(fields_, [&](const Field& f) { return header_name_equal(f.first, name); });
}

std::optional<std::string> Headers::get(std::string_view name) const {
  for (const auto& f : fields_)
    if (header_name_equal(f.first, name)) return f.second;
  return std::nullopt;
}

std::vector<std::string> Headers::get_all(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& f : fields_)
    if (header_name_equal(f.first, name)) out.push_back(f.second);
  return out;
}

bool Headers::contains(std::string_view name) const { return get(name).has_value(); }

Result<void> validate_header(std::string_view name, std::string_view value) {
  if (name.empty() ||
      !std::all_of(name.begin(), name.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); }))
    return fail("invalid header name: " + std::string(name));
  // The explicit length 3 keeps the NUL in the search set; without it the literal would end after
  // CR and LF.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    return fail("invalid header value for " + std::string(name) + ": contains CR, LF or NUL");
  return {};
}

}  // namespace platform::http
