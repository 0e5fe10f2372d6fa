/*
 * Builds what the host adds to a page: a script carrying commands over a WebSocket, the tag that
 * loads it, and the policy entry that admits the socket. In the script, calls share one socket:
 * connect() hands out the same promise until the socket closes, and numbered ids in a map pair
 * replies with calls. On close, the waiting calls settle with an "e" reply and the next call
 * connects again. The C++ functions keep no state and return new strings.
 */
#include "page_script.hpp"

#include "platform/shell/bridge.hpp"
#include "platform/text/case.hpp"

#include <algorithm>
#include <cctype>

namespace tarnavel::tools {

namespace {

// Stands in for the window's script-message handler: postMessage(message)
// sends {id, ...message} on the socket and resolves with the reply string
// ("o" + result JSON or "e" + error text), as the window's handler does.
// Events arrive as {event, payload} and go to __SHELL__.__deliver.
constexpr std::string_view kChannel = R"JS((() => {
  'use strict';
  const url = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ipc';
  const waiting = new Map();
  let nextId = 1;
  let opening = null;

  function connect() {
    if (opening) return opening;
    opening = new Promise((resolve, reject) => {
      const socket = new WebSocket(url);
      let open = false;
      socket.onopen = () => { open = true; resolve(socket); };
      socket.onmessage = (message) => {
        let data;
        try { data = JSON.parse(message.data); } catch (e) { return; }
        if (typeof data.id === 'number') {
          const settle = waiting.get(data.id);
          if (settle) { waiting.delete(data.id); settle(String(data.reply)); }
        } else if (typeof data.event === 'string' && window.__SHELL__) {
          window.__SHELL__.__deliver(data.event, String(data.payload));
        }
      };
      socket.onclose = () => {
        opening = null;
        if (!open) reject(new Error('the command channel cannot be reached'));
        for (const settle of waiting.values()) settle('ethe command channel closed');
        waiting.clear();
      };
    });
    return opening;
  }

  const shellInvoke = {
    postMessage(message) {
      return connect().then((socket) => new Promise((resolve) => {
        const id = nextId++;
        waiting.set(id, resolve);
        socket.send(JSON.stringify(Object.assign({ id }, message)));
      }));
    },
  };
  const handlers = Object.freeze({ shellInvoke });
  Object.defineProperty(window, 'webkit', {
    value: Object.freeze({ messageHandlers: handlers }),
    writable: false, configurable: false, enumerable: false,
  });
  connect().catch(() => {});
})();
)JS";

}  // namespace

std::string page_script() {
  // The channel goes first so that its message handler is in place before the bridge script runs.
  std::string out(kChannel);
  out += platform::shell::bridge_script();
  out += '\n';
  return out;
}

std::string with_page_script(std::string_view html) {
  std::string tag = "<script src=\"" + std::string(kScriptPath) + "\"></script>";
  // Used for searching only; ASCII lowercasing keeps byte offsets, so positions found here also
  // hold in html.
  const std::string lower = platform::text::ascii_lower(html);
  size_t at = 0;
  for (size_t from = 0; (from = lower.find("<head", from)) != std::string::npos; from += 5) {
    char next = from + 5 < lower.size() ? lower[from + 5] : '\0';
    // The tag name must end here, so "<header>" is passed over.
    if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r') {
      size_t close = lower.find('>', from);
      // If the tag is never closed, at stays 0 and the script goes to the very start.
      if (close != std::string::npos) at = close + 1;
      break;
    }
  }
  std::string out(html);
  out.insert(at, tag);
  return out;
}

std::string with_connect_source(std::string_view policy, std::string_view source) {
  std::string out(policy);
  constexpr std::string_view kName = "connect-src";
  for (size_t at = 0; (at = out.find(kName, at)) != std::string::npos; at += kName.size()) {
    // Accepts the name only as a whole directive name: at the start or after "; ", and not as the
    // beginning of a longer name.
    bool starts = at == 0 || (at >= 2 && out.compare(at - 2, 2, "; ") == 0);
    size_t after = at + kName.size();
    if (!starts || (after != out.size() && out[after] != ' ' && out[after] != ';')) continue;
    size_t end = out.find(';', at);
    if (end == std::string::npos) end = out.size();
    out.insert(end, " " + std::string(source));
    return out;
  }
  // An empty policy gets no separator.
  if (!out.empty()) out += "; ";
  out += std::string(kName) + " " + std::string(source);
  return out;
}

}  // namespace tarnavel::tools
