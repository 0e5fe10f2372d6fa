// The content-security policy of the page.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarnavel::app_context {

// Origin of the command channel named in connect-src.
inline constexpr std::string_view kCommandChannelOrigin = "http://ipc.localhost";

// The ten directives in their fixed order, "name sources; " between them.
std::string content_security_policy();

// The policy with `sources` appended to its script-src directive.
std::string with_script_sources(std::string_view policy, std::span<const std::string> sources);

}  // namespace tarnavel::app_context
