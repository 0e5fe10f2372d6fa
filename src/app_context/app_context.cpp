/*
 * Builds the record that describes the application to the window shell, from constants and the
 * embedded assets. build_app_context first runs the fixed version, address and window pattern
 * through their parsers; the first one refused ends the build with its error, so a caller gets a
 * complete record or none. shell_options then turns a finished record into the options the shell
 * takes.
 */
#include "app_context/app_context.hpp"

#include "app_context/content_policy.hpp"
#include "app_context/embedded_assets.hpp"

#include <charconv>
#include <vector>

namespace tarnavel::app_context {

namespace {

// The port has to be written out: parse_dev_server refuses an address without one, and
// build_app_context would then fail.
constexpr std::string_view kDevServerUrl = "http://127.0.0.1:1421/";
constexpr std::string_view kVersion = "0.1.0";
constexpr std::string_view kWindowPattern = "main";

// Accepts decimal digits only, over the whole text: "0" passes, while "", "01", "+1" and "12a"
// fail, as does a value beyond 64 bits. After a failure `out` may still have changed: "12a" leaves
// 12 in it.
bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// The shell facilities the page may use: event listening and harmless
// queries; nothing that moves, resizes, minimizes, closes or drags.
std::set<std::string> granted_facilities() {
  return {
      "event.listen",        "event.unlisten",      "app.name",
      "app.version",         "app.identifier",      "window.title",
      "window.label",        "window.is_maximized", "window.is_focused",
      "window.is_visible",   "window.is_decorated", "window.is_resizable",
      "window.scale_factor", "window.inner_size",   "window.toggle_maximize",
      "app.services",
  };
}

}  // namespace

// The first '-' splits off the pre-release, so "1.2.3-rc-1" gives 1, 2, 3 and "rc-1"; a dash with
// nothing after it is refused.
platform::Result<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    v.pre_release = std::string(text.substr(dash + 1));
    if (v.pre_release.empty()) return platform::fail("invalid version: " + std::string(text));
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = core.find('.');
    std::string_view piece = i < 2 ? core.substr(0, dot) : core;
    if ((i < 2 && dot == std::string_view::npos) || !parse_number(piece, *parts[i]))
      return platform::fail("invalid version: " + std::string(text));
    if (i < 2) core = core.substr(dot + 1);
  }
  return v;
}

platform::Result<DevServer> parse_dev_server(std::string_view url) {
  DevServer d;
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0)
    return platform::fail("invalid development server address: " + std::string(url));
  d.scheme = std::string(url.substr(0, scheme_end));
  std::string_view rest = url.substr(scheme_end + 3);
  auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  d.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  // The last colon splits host from port, which keeps the colons inside a host such as
  // "[::1]:1421".
  auto colon = authority.rfind(':');
  std::uint64_t port = 0;
  // The port is read as 64 bits and narrowed below; without the upper bound 65537 would turn into
  // 1.
  if (colon == std::string_view::npos || colon == 0 || !parse_number(authority.substr(colon + 1), port) || port > 65535)
    return platform::fail("invalid development server address: " + std::string(url));
  d.host = std::string(authority.substr(0, colon));
  d.port = static_cast<std::uint16_t>(port);
  return d;
}

platform::Result<std::string> parse_window_pattern(std::string_view pattern) {
  if (pattern.empty()) return platform::fail("invalid window pattern: empty");
  for (char c : pattern) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '*' || c == '?' || c == '/' || c == ':';
    if (!ok) return platform::fail("invalid window pattern: " + std::string(pattern));
  }
  return std::string(pattern);
}

platform::shell::WindowIcon window_icon() {
  platform::shell::WindowIcon icon;
  icon.width = icon.height = 16;
  for (int i = 0; i < 16 * 16; ++i) icon.rgba.insert(icon.rgba.end(), {232, 84, 42, 255});
  return icon;
}

platform::Result<AppContext> build_app_context() {
  AppContext c;
  c.identity = {"Tarnavel", std::string(kVersion), "com.selvo.tarnavel"};
  c.version = TRY(parse_semver(kVersion));
  c.dev_server = TRY(parse_dev_server(kDevServerUrl));
  c.window_pattern = TRY(parse_window_pattern(kWindowPattern));

  // The label has to match kWindowPattern, because the capability below is tied to the pattern and
  // not to this label.
  c.window.label = "main";
  c.window.title = c.identity.name;
  c.window.width = 1100;
  c.window.height = 700;
  // Below this the screens' layout no longer fits.
  c.window.min_width = 800;
  c.window.min_height = 560;
  c.window.decorated = false;
  c.window.resizable = true;
  c.window.icon = window_icon();
  // The page theme's background (--bg), shown from the first frame on.
  c.window.background = "#0d0f13";
  c.window.start_path = "/index.html";

  c.capability.name = "default";
  c.capability.window_label = c.window_pattern;
  c.capability.granted = granted_facilities();

  c.assets = embedded_assets();
  c.bundle_hash = std::string(bundle_script_hash());
  c.policy = content_security_policy();
  // The bundle's hash comes first, then those of the inline scripts in the start page; when that
  // page has no entry, the bundle's hash stands alone.
  std::vector<std::string> sources{c.bundle_hash};
  if (auto it = page_script_hashes().find("/index.html"); it != page_script_hashes().end())
    sources.insert(sources.end(), it->second.begin(), it->second.end());
  c.served_policy = with_script_sources(c.policy, sources);
  return c;
}

platform::shell::ShellOptions shell_options(const AppContext& context) {
  platform::shell::ShellOptions o;
  o.window = context.window;
  o.identity = context.identity;
  o.capability = context.capability;
  o.assets = std::make_shared<const platform::shell::AssetServer>(context.assets, context.served_policy);
  return o;
}

}  // namespace tarnavel::app_context
