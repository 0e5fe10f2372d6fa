// The check before the account's token goes to a file host: the manifest URL
// must be secure and its origin vouched for by a configured https directory's
// host list, a manual server or a listing the user owns on an https
// directory. The directories' lists are cached process-wide for 60 seconds.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/endpoints.hpp"
#include "platform/error/error.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarnavel::directory {

using Origins = std::set<std::string>;
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// The origins the directories listed at the last refresh. Stale at creation
// and 60 seconds after each refresh. The lock is held only to read or store.
class FilehostCache {
 public:
  static constexpr std::chrono::seconds kFreshFor{60};

  explicit FilehostCache(MonotonicClock clock = &std::chrono::steady_clock::now);

  // A copy of the origins while they are fresh.
  std::optional<Origins> fresh() const;
  // Replaces the origins (also by an empty set) and restarts the 60 seconds.
  void store(Origins origins);

 private:
  MonotonicClock clock_;
  mutable std::mutex mu_;
  std::optional<std::chrono::steady_clock::time_point> fetched_at_;
  Origins origins_;
};

// The process-wide cache.
FilehostCache& filehost_cache();

// Where the guard looks: the endpoints (settings and servers cache folders
// come from the environment) and the cache.
struct GuardContext {
  std::shared_ptr<const tarnavel::app::Endpoints> endpoints;
  FilehostCache* cache = nullptr;  // filehost_cache() when null
};

// Success when credentials may go to the manifest URL's host; otherwise
// "manifest is served over plaintext HTTP — refusing to send credentials",
// "invalid manifest URL" or "host is not a registered filehost — refusing to
// send credentials".
platform::runtime::Task<platform::Result<void>> ensure_registered_filehost(std::string manifest_url,
                                                                           GuardContext context);

// The directory origins, the manual servers' origins and the owned https
// listings' origins; built anew on every call.
platform::runtime::Task<Origins> registered_filehost_origins(GuardContext context);

// The cached directory origins, or a refresh that asks every configured
// https directory at once.
platform::runtime::Task<Origins> directory_filehost_origins(GuardContext context);

// GET <directory>/hosts without credentials; nothing on any failure.
platform::runtime::Task<std::optional<std::vector<std::string>>> fetch_directory_hosts(platform::http::Client client,
                                                                                       std::string directory_url);

}  // namespace tarnavel::directory
