/*
 * Keeps credentials in a map and lets a test make chosen operations fail. Each public method takes
 * the one mutex, and get, set and remove look for an armed failure before they touch the entries.
 * An armed set or remove therefore leaves the stored value as it was.
 */
#include "app/credentials_memory.hpp"

namespace tarnavel::app {

// Called with mutex_ held; locking it again here would deadlock. The failure is copied and stays
// armed, so it repeats until clear_failures.
std::optional<platform::Error> MemoryCredentialStore::armed(Op op, std::string_view name) const {
  auto it = failures_.find({op, std::string(name)});
  if (it == failures_.end()) return std::nullopt;
  return it->second;
}

platform::Result<std::string> MemoryCredentialStore::get(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (auto e = armed(Op::get, name)) return std::unexpected(*e);
  auto it = entries_.find(name);
  if (it == entries_.end()) return std::unexpected(credential_error(CredentialErrorKind::no_entry));
  return it->second;
}

platform::Result<void> MemoryCredentialStore::set(std::string_view name, std::string_view value) {
  std::lock_guard lock(mutex_);
  if (auto e = armed(Op::set, name)) return std::unexpected(*e);
  entries_.insert_or_assign(std::string(name), std::string(value));
  return {};
}

platform::Result<void> MemoryCredentialStore::remove(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (auto e = armed(Op::remove, name)) return std::unexpected(*e);
  auto it = entries_.find(name);
  if (it == entries_.end()) return std::unexpected(credential_error(CredentialErrorKind::no_entry));
  entries_.erase(it);
  return {};
}

void MemoryCredentialStore::fail(Op op, std::string name, platform::Error error) {
  std::lock_guard lock(mutex_);
  // Arming the same operation and name again replaces the earlier error.
  failures_.insert_or_assign({op, std::move(name)}, std::move(error));
}

void MemoryCredentialStore::clear_failures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

std::map<std::string, std::string> MemoryCredentialStore::entries() const {
  std::lock_guard lock(mutex_);
  // The copy is made under the lock, so the caller's map does not follow later changes.
  return {entries_.begin(), entries_.end()};
}

}  // namespace tarnavel::app
