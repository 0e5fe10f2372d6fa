// A credential store held in memory, with failures that can be armed per
// entry and operation. For tests of the logic above the store.
#pragma once

#include "app/credentials.hpp"

#include <map>
#include <mutex>
#include <string>

namespace tarnavel::app {

class MemoryCredentialStore final : public CredentialStore {
 public:
  enum class Op { get, set, remove };

  platform::Result<std::string> get(std::string_view name) override;
  platform::Result<void> set(std::string_view name, std::string_view value) override;
  platform::Result<void> remove(std::string_view name) override;

  // Every later `op` on `name` fails with `error` until cleared.
  void fail(Op op, std::string name, platform::Error error);
  void clear_failures();

  // The entries as they stand (name -> value), for checks.
  std::map<std::string, std::string> entries() const;

 private:
  std::optional<platform::Error> armed(Op op, std::string_view name) const;

  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> entries_;
  std::map<std::pair<Op, std::string>, platform::Error> failures_;
};

}  // namespace tarnavel::app
