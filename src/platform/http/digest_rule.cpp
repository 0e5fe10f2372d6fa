#include "platform/http/digest_rule.hpp"

#include "platform/url/url.hpp"
#include "platform/url/url_safety.hpp"

namespace platform::http {

bool may_fetch_undigested(std::string_view url) {
  // Fail closed: a text our parser refuses may still be one the transfer
  // layer reads, and then nothing here has judged where it goes.
  auto parsed = platform::url::Url::parse(url);
  return parsed && platform::url::is_secure_url(*parsed);
}

std::optional<std::string> undigested_refusal(std::string_view what, std::string_view shown, std::string_view url,
                                              bool has_digest) {
  if (has_digest || may_fetch_undigested(url)) return std::nullopt;
  std::string text(what);
  if (!shown.empty()) text.append(" ").append(shown);
  return text + " has no digest and is not served over https: " + std::string(url);
}

RedirectCheck undigested_redirects(std::string what, std::string shown) {
  return [what = std::move(what), shown = std::move(shown)](const std::string& target) {
    return undigested_refusal(what, shown, target, false);
  };
}

}  // namespace platform::http
