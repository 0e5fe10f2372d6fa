// The fixed description of the application that the window shell needs
// before it opens anything: identity, the one window, the page's policy, the
// capability over the shell's own facilities, the embedded assets and the
// icon. Built once at start-up, read-only afterwards.
#pragma once

#include "platform/error/error.hpp"
#include "platform/shell/asset_server.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/window_config.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tarnavel::app_context {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;
};

struct DevServer {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  std::string path;
};

struct AppContext {
  platform::shell::AppIdentity identity;
  SemVer version;
  platform::shell::WindowConfig window;
  std::string window_pattern;  // windows the capability applies to
  platform::shell::Capability capability;
  std::string policy;         // the page's content-security policy
  std::string served_policy;  // with the bundle's and the pages' script hashes
  std::span<const platform::shell::EmbeddedAsset> assets;
  std::string bundle_hash;
  bool global_script_api = true;
  DevServer dev_server;
  std::string frontend_dist = "../dist";
  std::string bundle_icon = "icons/icon.ico";
};

platform::Result<AppContext> build_app_context();

// The shell options this context describes (window, identity, capability and
// the asset server under the served policy).
platform::shell::ShellOptions shell_options(const AppContext& context);

// Parsers of the fixed inputs.
platform::Result<SemVer> parse_semver(std::string_view text);
platform::Result<DevServer> parse_dev_server(std::string_view url);
platform::Result<std::string> parse_window_pattern(std::string_view pattern);

// The window icon: 16 x 16 RGBA, every pixel (232, 84, 42, 255).
platform::shell::WindowIcon window_icon();

}  // namespace tarnavel::app_context
