/*
 * Decides whether an address may be fetched without a digest, and words the refusal when it may
 * not. The yes-or-no, first-fetch and redirect forms all take their verdict from
 * undigested_reason, where an empty optional means allowed, so they cannot disagree.
 */
#include "platform/http/digest_rule.hpp"

#include "platform/url/url.hpp"
#include "platform/url/url_safety.hpp"

namespace platform::http {
namespace {

std::string refusal(std::string_view hop, std::string_view shown, std::string_view url, const std::string& reason) {
  std::string text(hop);
  text.append(" ").append(url).append(" refused: ").append(reason);
  // With an empty shown the text ends at the reason, as in "fetch of <url> refused: not served
  // over https".
  if (!shown.empty()) text.append(" (").append(shown).append(" has no digest)");
  return text;
}

}  // namespace

std::optional<std::string> undigested_reason(std::string_view url) {
  // Fail closed: a text our parser refuses is fetched by no road, and
  // nothing here has judged where it would go.
  auto parsed = platform::url::Url::parse(url);
  if (!parsed) return "not an address this program can read";
  // Must come before the scheme test: plain http to a local address passes here, so http that gets
  // further is refused.
  if (platform::url::is_secure_url(*parsed)) return std::nullopt;
  if (parsed->scheme() == "http") return "plain http outside this machine and its local network";
  return "not served over https";
}

bool may_fetch_undigested(std::string_view url) { return !undigested_reason(url); }

std::optional<std::string> undigested_refusal(std::string_view shown, std::string_view url, bool has_digest) {
  // A known digest settles it before the address is even parsed.
  if (has_digest) return std::nullopt;
  auto reason = undigested_reason(url);
  if (!reason) return std::nullopt;
  return refusal("fetch of", shown, url, *reason);
}

RedirectCheck undigested_redirects(std::string shown) {
  // The closure owns its copy of shown, so it can outlive the call that made it.
  return [shown = std::move(shown)](const std::string& target) -> std::optional<std::string> {
    auto reason = undigested_reason(target);
    if (!reason) return std::nullopt;
    return refusal("redirect to", shown, target, *reason);
  };
}

}  // namespace platform::http
