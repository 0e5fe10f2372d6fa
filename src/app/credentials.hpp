// The operating system's credential store as the program sees it: text
// values addressed by an entry name under the service "com.selvo.tarnavel".
// The store is an interface so that logic can be tested against a memory
// store; the shipped program installs the Secret Service one. Its calls
// block for as long as the store takes, so the program makes them only on
// the store's own thread (credentials_thread.hpp).
#pragma once

#include "platform/error/error.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnavel::app {

inline constexpr std::string_view kCredentialService = "com.selvo.tarnavel";

// What went wrong in the store. Carried as the detail of the Error whose
// message is the kind's text.
enum class CredentialErrorKind {
  platform_failure,   // "Platform failure: {}"
  no_storage_access,  // "Couldn't access platform storage: {}"
  no_entry,           // "No matching credential found"
  bad_encoding,       // "Password data is not valid UTF-8"
  bad_secret,         // "Secret data is malformed: {}"
  bad_store,          // "Store data is malformed: {}"
  too_long,           // "Value of '{}' is longer than the platform limit of {} chars"
  invalid,            // "Value of '{}' is invalid: {}"
  ambiguous,          // "Entry is matched by {} credentials: {}"
  no_default_store,   // "No default store has been set, so cannot search or create entries"
  not_supported,      // "Unsupported: {}"
  no_answer,          // "Couldn't access platform storage: the system keyring does not answer"
  no_keyring,         // "Couldn't access platform storage: this desktop has no keyring (Secret Service)"
};

// The error of a kind; `a` and `b` fill its placeholders in order.
platform::Error credential_error(CredentialErrorKind kind, std::string_view a = {}, std::string_view b = {});
// The kind carried by an error made by credential_error, if any.
std::optional<CredentialErrorKind> credential_error_kind(const platform::Error& e);

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The value; a missing entry fails with kind no_entry.
  virtual platform::Result<std::string> get(std::string_view name) = 0;
  // Creates or replaces the entry.
  virtual platform::Result<void> set(std::string_view name, std::string_view value) = 0;
  // Deletes the entry; a missing entry fails with kind no_entry.
  virtual platform::Result<void> remove(std::string_view name) = 0;
};

// The process-wide store. The first call builds it with the installed
// factory (once); without a factory, or when it gives nothing, every
// operation fails with "No default store has been set, ...". The program
// reaches it through credentials() (credentials_thread.hpp), never by a call
// on the thread it runs on.
std::shared_ptr<CredentialStore> credential_store();
// Sets the factory the first credential_store() call uses. Later calls have
// no effect once the store is built.
void set_credential_store_factory(std::function<std::unique_ptr<CredentialStore>()> factory);

// The value, none when the entry does not exist, or the store's error.
platform::Result<std::optional<std::string>> read_credential(CredentialStore& store, std::string_view name);
// A non-empty value is written; an empty one deletes the entry (one that is
// not there is no failure).
platform::Result<void> write_credential(CredentialStore& store, std::string_view name, std::string_view value);

}  // namespace tarnavel::app
