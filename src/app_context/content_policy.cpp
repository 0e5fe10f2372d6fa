/*
 * Composes the page's policy text from a fixed table and can widen its script-src directive
 * afterwards. The second step searches the finished text, so it relies on the "; " separator the
 * first one writes.
 */
#include "app_context/content_policy.hpp"

#include <utility>

namespace tarnavel::app_context {

std::string content_security_policy() {
  static constexpr std::pair<std::string_view, std::string_view> kDirectives[] = {
      {"default-src", "'self'"},
      {"script-src", "'self'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"img-src", "'self' data: https: http:"},
      {"font-src", "'self' data:"},
      {"connect-src", "'self' ipc:"},
      {"media-src", "'self'"},
      {"object-src", "'none'"},
      {"base-uri", "'none'"},
      {"frame-ancestors", "'none'"},
  };
  std::string out;
  for (auto [name, sources] : kDirectives) {
    if (!out.empty()) out += "; ";
    out += name;
    out += ' ';
    out += sources;
    // The channel's origin lives in a shared constant, so it is joined here instead of in the
    // table.
    if (name == "connect-src") {
      out += ' ';
      out += kCommandChannelOrigin;
    }
  }
  return out;
}

std::string with_script_sources(std::string_view policy, std::span<const std::string> sources) {
  std::string out(policy);
  constexpr std::string_view kName = "script-src";
  size_t at = 0;
  // Find the directive at the start or after "; ".
  for (;;) {
    at = out.find(kName, at);
    if (at == std::string::npos) return out;
    // Only a whole directive name counts: "script-src-elem" is passed over because '-' follows the
    // name. Without such a directive the policy comes back unchanged.
    bool starts = at == 0 || (at >= 2 && out.compare(at - 2, 2, "; ") == 0);
    if (starts && (at + kName.size() == out.size() || out[at + kName.size()] == ' ')) break;
    at += kName.size();
  }
  // The last directive has no ';' after it, so its end is the end of the text.
  size_t end = out.find(';', at);
  if (end == std::string::npos) end = out.size();
  std::string extra;
  for (const auto& s : sources) {
    extra += ' ';
    extra += s;
  }
  out.insert(end, extra);
  return out;
}

}  // namespace tarnavel::app_context
