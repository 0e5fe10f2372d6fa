// Small system services used by the window commands: the physical memory size
// and handing a web link to the user's browser.
#pragma once

#include "platform/error/error.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace platform::shell {

// Total physical memory in bytes, or 0 when the system cannot tell.
std::uint64_t total_memory_bytes();

// Hands a URL to the system; succeeds once the system accepted it.
using UrlLauncher = std::function<platform::Result<void>(const std::string& url)>;

// The system's default handler of the URL's scheme (GIO), falling back to
// xdg-open started with an argument vector.
platform::Result<void> launch_with_default_handler(const std::string& url);

// Opens a web link: the text must begin with exactly "https://" or "http://"
// (case-sensitive, nothing trimmed); anything else fails with
// "unsupported url scheme" and never reaches the launcher.
platform::Result<void> open_web_url(const std::string& url, const UrlLauncher& launcher);

}  // namespace platform::shell
