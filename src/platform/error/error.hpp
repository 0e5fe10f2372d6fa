// Errors as values: a message and an optional chain of causes.
#pragma once

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// An immutable error: its own message, an optional cause (shared, so copies
// are cheap) and an optional detail value a lower layer may attach for callers
// that need more than text (an HTTP status, an error kind).
class Error {
 public:
  Error();
  explicit Error(std::string message);
  Error(std::string message, Error cause);

  const std::string& message() const;
  // The next error in the chain, or nullptr.
  const Error* cause() const;
  // A new error whose message is `outer` and whose cause is this error.
  Error context(std::string outer) const;

  // Attach or read a detail value; detail<T>() is nullptr when absent or of
  // another type. Only this error's own detail is looked at, not its causes'.
  Error with_detail(std::any detail) const;
  template <class T>
  const T* detail() const {
    return node_ ? std::any_cast<T>(&node_->detail) : nullptr;
  }
  // The first detail of type T along the chain, outermost first.
  template <class T>
  const T* find_detail() const {
    for (const Error* e = this; e; e = e->cause())
      if (const T* d = e->detail<T>()) return d;
    return nullptr;
  }

 private:
  struct Node {
    std::string message;
    std::shared_ptr<const Error> cause;
    std::any detail;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

template <class T>
using Result = std::expected<T, Error>;

// The message followed by each cause's message after ": ", outermost first.
std::string error_string(const Error& e);

inline std::unexpected<Error> fail(std::string message) { return std::unexpected<Error>(Error(std::move(message))); }
inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

}  // namespace platform

// Propagation helpers.
//   auto v = TRY(f());            value of f() or return its error (plain functions)
//   CO_TRY(v, co_await g());      declares v, or co_returns the error (coroutines)
//   CO_TRYV(co_await h());        for Result<void> in coroutines
// TRY uses a GCC statement expression; never put co_await inside it.
#define TRY(...)                                                                    \
  ({                                                                                \
    auto&& tarnavel_try_r = (__VA_ARGS__);                                          \
    if (!tarnavel_try_r) return std::unexpected(std::move(tarnavel_try_r).error()); \
    std::move(tarnavel_try_r).value();                                              \
  })

#define TARNAVEL_CONCAT_(a, b) a##b
#define TARNAVEL_CONCAT(a, b) TARNAVEL_CONCAT_(a, b)

#define CO_TRY(var, ...)                                                                \
  auto TARNAVEL_CONCAT(tarnavel_co_r_, var) = (__VA_ARGS__);                            \
  if (!TARNAVEL_CONCAT(tarnavel_co_r_, var))                                            \
    co_return std::unexpected(std::move(TARNAVEL_CONCAT(tarnavel_co_r_, var)).error()); \
  auto var = std::move(*TARNAVEL_CONCAT(tarnavel_co_r_, var))

#define CO_TRYV(...)                                                                 \
  do {                                                                               \
    auto tarnavel_co_v = (__VA_ARGS__);                                              \
    if (!tarnavel_co_v) co_return std::unexpected(std::move(tarnavel_co_v).error()); \
  } while (0)
