/*
 * Carries command answers from native code back to the page and supplies the script that forms the
 * page's end of the exchange. A Responder wraps one delivery callback and uses it at most once,
 * with a letter telling success, plain error or structured failure apart. The script reads that
 * letter to settle the promise behind a call, and it keeps the page's event listeners.
 */
#include "platform/shell/bridge.hpp"

#include <utility>

namespace platform::shell {

Responder::Responder(Deliver deliver) : deliver_(std::move(deliver)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    // The command held so far is about to lose its responder, so it is answered with an error
    // first; otherwise its caller would wait forever.
    if (deliver_) deliver_('e', "the command was dropped without an answer");
    deliver_ = std::move(other.deliver_);
    // Cleared explicitly so that the destructor of `other` does not answer the command that has
    // just moved here.
    other.deliver_ = nullptr;
  }
  return *this;
}

Responder::~Responder() {
  if (deliver_) deliver_('e', "the command was dropped without an answer");
}

void Responder::resolve(std::string json) {
  // The callback is taken out before it runs, so a second answer of whatever kind, or the
  // destructor, finds nothing to call. `json` must be valid JSON: the page parses it, and an empty
  // string would turn the success into a rejection.
  if (auto d = std::exchange(deliver_, nullptr)) d('o', std::move(json));
}

void Responder::reject(std::string message) {
  if (auto d = std::exchange(deliver_, nullptr)) d('e', std::move(message));
}

void Responder::fail(std::string failure_json) {
  // The page expects an object with a string "text"; without one it rejects with the raw JSON as
  // plain text.
  if (auto d = std::exchange(deliver_, nullptr)) d('f', std::move(failure_json));
}

// Calls travel as {name, args: JSON text} or {name, bytes: Uint8Array}; the
// reply is one string: "o" + result JSON, "e" + the error text, or "f" + a
// failure as JSON ({text, kind, values}), which rejects with that record (its
// text form is the text). Events
// arrive through __SHELL__.__deliver(event, payloadJson), called by the shell
// with both values as function arguments.
std::string_view bridge_script() {
  // The first test makes a repeated injection harmless, keeping existing listeners. Binary
  // arguments are copied through byteOffset and byteLength, so a view on part of a buffer sends
  // just that part. A handler is stored after the shell has accepted the listen call, so events
  // delivered before then do not reach it. Delivery walks a copy of the handlers, which lets one
  // unsubscribe while it runs, and a handler that throws is logged without stopping the others.
  static constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  if (window.__SHELL__) return;
  const channel = window.webkit && window.webkit.messageHandlers &&
    window.webkit.messageHandlers.shellInvoke;
  const listeners = new Map();
  let nextId = 1;

  function post(message) {
    return channel.postMessage(message).then((reply) => {
      const text = String(reply);
      if (text.charAt(0) === 'o') return JSON.parse(text.slice(1));
      if (text.charAt(0) === 'f') {
        let failure = null;
        try { failure = JSON.parse(text.slice(1)); } catch (e) { failure = null; }
        // Read as text, the failure is its text alone, as a plain rejection is.
        if (failure && typeof failure.text === 'string') {
          const text = failure.text;
          throw Object.freeze({ text, kind: failure.kind, values: failure.values, toString: () => text });
        }
      }
      throw text.slice(1);
    }, (error) => {
      throw (error && error.message !== undefined) ? String(error.message) : String(error);
    });
  }

  function invoke(name, args) {
    if (typeof name !== 'string') return Promise.reject('command name must be a string');
    if (args instanceof ArrayBuffer) args = new Uint8Array(args);
    if (ArrayBuffer.isView(args)) {
      const bytes = new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      return post({ name, bytes: Array.from(bytes) });
    }
    let json;
    try {
      json = JSON.stringify(args === undefined ? {} : args);
    } catch (e) {
      return Promise.reject(String(e && e.message || e));
    }
    return post({ name, args: json });
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('handler must be a function');
    const id = nextId++;
    return invoke('shell:event.listen', { event: String(event), id }).then(() => {
      let set = listeners.get(event);
      if (!set) listeners.set(event, set = new Map());
      set.set(id, handler);
      return () => {
        const s = listeners.get(event);
        if (s && s.delete(id)) {
          if (s.size === 0) listeners.delete(event);
          invoke('shell:event.unlisten', { event: String(event), id }).catch(() => {});
        }
      };
    });
  }

  function deliver(event, payloadJson) {
    const set = listeners.get(event);
    if (!set) return;
    let payload;
    try { payload = JSON.parse(payloadJson); } catch (e) { return; }
    for (const handler of Array.from(set.values())) {
      try { handler({ event, payload }); } catch (e) { console.error(e); }
    }
  }

  Object.defineProperty(window, '__SHELL__', {
    value: Object.freeze({ invoke, listen, __deliver: deliver }),
    writable: false, configurable: false, enumerable: false,
  });
})();)JS";
  // The view points at a string literal, so it stays valid for the life of the program.
  return kScript;
}

}  // namespace platform::shell
