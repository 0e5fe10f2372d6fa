// The page's side of the command channel: the request the shell hands to the
// application's handler and the responder that answers it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::shell {

class UiQueue;

// Arguments of a call: JSON text, or raw bytes when the page passed an
// ArrayBuffer or a typed array.
using InvokeArgs = std::variant<std::string, std::vector<std::uint8_t>>;

struct InvokeRequest {
  std::string name;
  InvokeArgs args;
};

// Answers one call exactly once, from any thread. A responder dropped without
// an answer rejects the call, so the page's promise always settles.
class Responder {
 public:
  // The reply's tag: 'o' a result, 'e' a plain failure text, 'f' a failure
  // described as JSON ({"text","kind","values"}).
  using Deliver = std::function<void(char tag, std::string text)>;

  Responder() = default;
  explicit Responder(Deliver deliver);
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  // The call's result as JSON text.
  void resolve(std::string json);
  // The call's failure as plain text.
  void reject(std::string message);
  // The call's failure with its kind: {"text","kind","values"} as JSON text.
  void fail(std::string failure_json);

 private:
  Deliver deliver_;
};

using InvokeHandler = std::function<void(InvokeRequest, Responder)>;

// The script put into every page at document start: it defines the global
// object `window.__SHELL__` with `invoke(name, args)` and `listen(event,
// handler)`.
std::string_view bridge_script();

// Name of the script-message handler the bridge posts calls to.
inline constexpr const char* kInvokeHandlerName = "shellInvoke";

}  // namespace platform::shell
