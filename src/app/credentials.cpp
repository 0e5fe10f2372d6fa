/*
 * Provides the process-wide credential store and the rules for using one. A factory installed
 * beforehand is run by the first credential_store call, and a store that fails every operation
 * steps in when there is none. Errors carry their kind as a detail, which the read and write
 * helpers use to tell a missing entry from a real failure.
 */
#include "app/credentials.hpp"

#include <fmt/format.h>

#include <mutex>

namespace tarnavel::app {

namespace {

// Lets callers hold a store in every case, without a null check: a missing store shows up as an
// ordinary error from each operation.
struct NoStore final : CredentialStore {
  platform::Result<std::string> get(std::string_view) override { return fail(); }
  platform::Result<void> set(std::string_view, std::string_view) override { return fail(); }
  platform::Result<void> remove(std::string_view) override { return fail(); }
  static std::unexpected<platform::Error> fail() {
    return std::unexpected(credential_error(CredentialErrorKind::no_default_store));
  }
};

// The mutex guards the factory. The store is assigned only inside the call_once, so it can be read
// without the lock afterwards.
struct Installed {
  std::mutex mutex;
  std::function<std::unique_ptr<CredentialStore>()> factory;
  std::once_flag once;
  std::shared_ptr<CredentialStore> store;
};

Installed& installed() {
  static Installed i;
  return i;
}

}  // namespace

// For too_long, "user" and "255" give "Value of 'user' is longer than the platform limit of 255
// chars". Kinds without placeholders ignore both arguments. The switch has no default, so a kind
// without a case would get an empty message.
platform::Error credential_error(CredentialErrorKind kind, std::string_view a, std::string_view b) {
  using K = CredentialErrorKind;
  std::string text;
  switch (kind) {
    case K::platform_failure: text = fmt::format("Platform failure: {}", a); break;
    case K::no_storage_access: text = fmt::format("Couldn't access platform storage: {}", a); break;
    case K::no_entry: text = "No matching credential found"; break;
    case K::bad_encoding: text = "Password data is not valid UTF-8"; break;
    case K::bad_secret: text = fmt::format("Secret data is malformed: {}", a); break;
    case K::bad_store: text = fmt::format("Store data is malformed: {}", a); break;
    case K::too_long: text = fmt::format("Value of '{}' is longer than the platform limit of {} chars", a, b); break;
    case K::invalid: text = fmt::format("Value of '{}' is invalid: {}", a, b); break;
    case K::ambiguous: text = fmt::format("Entry is matched by {} credentials: {}", a, b); break;
    case K::no_default_store: text = "No default store has been set, so cannot search or create entries"; break;
    case K::not_supported: text = fmt::format("Unsupported: {}", a); break;
    case K::no_answer: text = "Couldn't access platform storage: the system keyring does not answer"; break;
    case K::no_keyring: text = "Couldn't access platform storage: this desktop has no keyring (Secret Service)"; break;
  }
  return platform::Error(std::move(text)).with_detail(kind);
}

// Errors made elsewhere give nullopt, which compares unequal to every kind, so the helpers below
// pass them on as failures.
std::optional<CredentialErrorKind> credential_error_kind(const platform::Error& e) {
  if (const auto* k = e.detail<CredentialErrorKind>()) return *k;
  return std::nullopt;
}

std::shared_ptr<CredentialStore> credential_store() {
  Installed& i = installed();
  // Threads that arrive during the first call wait here until the store is set. The factory runs
  // with the mutex held, so it must not call set_credential_store_factory, nor credential_store
  // itself.
  std::call_once(i.once, [&] {
    std::lock_guard lock(i.mutex);
    if (i.factory) i.store = i.factory();
    if (!i.store) i.store = std::make_shared<NoStore>();
  });
  return i.store;
}

void set_credential_store_factory(std::function<std::unique_ptr<CredentialStore>()> factory) {
  Installed& i = installed();
  std::lock_guard lock(i.mutex);
  i.factory = std::move(factory);
}

platform::Result<std::optional<std::string>> read_credential(CredentialStore& store, std::string_view name) {
  auto v = store.get(name);
  if (v) return std::optional<std::string>(std::move(*v));
  // Only a missing entry becomes an empty optional; an empty text that the store returns stays a
  // value.
  if (credential_error_kind(v.error()) == CredentialErrorKind::no_entry) return std::optional<std::string>();
  return std::unexpected(std::move(v).error());
}

platform::Result<void> write_credential(CredentialStore& store, std::string_view name, std::string_view value) {
  if (value.empty()) {
    // Cleared means gone: an entry that was not there is, a failure that may
    // have left it is told.
    auto removed = store.remove(name);
    if (!removed && credential_error_kind(removed.error()) != CredentialErrorKind::no_entry) return removed;
    return {};
  }
  return store.set(name, value);
}

}  // namespace tarnavel::app
