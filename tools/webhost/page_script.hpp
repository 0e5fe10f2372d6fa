// What the web host adds to the page: the script API delivered at document
// start, carried over a WebSocket, and the page policy that lets the page
// reach that socket.
#pragma once

#include <string>
#include <string_view>

namespace tarnavel::tools {

// Path of the script the host puts first into every HTML page, and of the
// command socket.
inline constexpr std::string_view kScriptPath = "/.webhost/shell.js";
inline constexpr std::string_view kSocketPath = "/ipc";

// The command channel over the socket (posing as the window's script-message
// handler) followed by the window's own bridge script, so the page sees the
// same `window.__SHELL__`.
std::string page_script();

// The HTML with a classic script element for kScriptPath placed right after
// the opening <head> tag (or at the very start when there is none), so it
// runs before any module script of the page.
std::string with_page_script(std::string_view html);

// The policy with `source` appended to its connect-src directive (added as
// its own directive when missing).
std::string with_connect_source(std::string_view policy, std::string_view source);

}  // namespace tarnavel::tools
