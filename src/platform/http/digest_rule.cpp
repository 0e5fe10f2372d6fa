#include "platform/http/digest_rule.hpp"

#include "platform/url/url.hpp"
#include "platform/url/url_safety.hpp"

namespace platform::http {

bool may_fetch_undigested(std::string_view url) {
  // A text that is no URL reaches nothing: its transfer fails on its own.
  auto parsed = platform::url::Url::parse(url);
  return !parsed || platform::url::is_secure_url(*parsed);
}

std::optional<std::string> undigested_refusal(std::string_view what, std::string_view shown, std::string_view url,
                                              bool has_digest) {
  if (has_digest || may_fetch_undigested(url)) return std::nullopt;
  return std::string(what) + " " + std::string(shown) +
         " has no digest and is not served over https: " + std::string(url);
}

}  // namespace platform::http
