/*
 * Decides whether a manifest URL's origin is among the registered file hosts before credentials go
 * there. The URL itself is checked first, and the set of origins is gathered only if it passes.
 * That set joins the directories' host lists, kept in a timed cache, with the manual servers and
 * owned listings, which are loaded on each call. A source that cannot be read adds nothing, so a
 * failure can only narrow the set.
 */
#include "directory/filehost_guard.hpp"

#include "app/http_clients.hpp"
#include "app/settings_file.hpp"
#include "directory/config.hpp"
#include "directory/records.hpp"
#include "directory/servers_cache.hpp"
#include "platform/runtime/task_set.hpp"
#include "platform/url/url_safety.hpp"

namespace tarnavel::directory {

using platform::Result;
using platform::runtime::Task;
namespace http = platform::http;
namespace url = platform::url;

FilehostCache::FilehostCache(MonotonicClock clock) : clock_(std::move(clock)) {}

std::optional<Origins> FilehostCache::fresh() const {
  auto now = clock_();
  std::lock_guard lock(mu_);
  // An age of exactly 60 seconds is already stale. A fresh but empty set is still returned as a
  // value, so callers can tell it from a stale cache.
  if (!fetched_at_ || now - *fetched_at_ >= kFreshFor) return std::nullopt;
  return origins_;
}

void FilehostCache::store(Origins origins) {
  auto now = clock_();
  std::lock_guard lock(mu_);
  fetched_at_ = now;
  origins_ = std::move(origins);
}

FilehostCache& filehost_cache() {
  // Never deleted, so the reference stays valid even while other static objects are destroyed at
  // exit.
  static auto* cache = new FilehostCache();
  return *cache;
}

namespace {

bool starts_with_https(std::string_view text) { return text.starts_with("https://"); }

// Keeps the origin and not the whole address, so several manifests on one host become one entry.
// Insecure or unparsable addresses are skipped.
void add_secure_origin(Origins& set, const std::string& address) {
  if (!url::is_secure_url(address)) return;
  if (auto origin = url::url_origin(address)) set.insert(std::move(*origin));
}

FilehostCache& cache_of(const GuardContext& context) { return context.cache ? *context.cache : filehost_cache(); }

// Gives the fetch the Result type the task set works with. A failed fetch is an empty value here,
// not an error, so it does not end the other directories' tasks.
Task<Result<std::optional<std::vector<std::string>>>> hosts_task(http::Client client, std::string directory) {
  auto fetch = fetch_directory_hosts(std::move(client), std::move(directory));
  auto hosts = co_await std::move(fetch);
  co_return hosts;
}

}  // namespace

Task<std::optional<std::vector<std::string>>> fetch_directory_hosts(http::Client client, std::string directory_url) {
  auto sending = client.get(directory_url + "/hosts");
  auto response = co_await std::move(sending);
  if (!response || !response->ok()) co_return std::nullopt;
  auto hosts = parse_hosts(response->body);
  if (!hosts) co_return std::nullopt;
  co_return std::move(hosts->hosts);
}

Task<Origins> directory_filehost_origins(GuardContext context) {
  FilehostCache& cache = cache_of(context);
  if (auto cached = cache.fresh()) co_return std::move(*cached);

  Origins fresh;
  auto client = tarnavel::app::http_client(*context.endpoints);
  if (client) {
    platform::runtime::TaskSet<std::optional<std::vector<std::string>>> tasks;
    for (const auto& directory : configured_directory_urls("", *context.endpoints))
      if (starts_with_https(directory)) tasks.spawn(hosts_task(*client, directory));
    auto joining = tasks.join();
    auto lists = co_await std::move(joining);
    if (lists) {
      for (const auto& list : *lists)
        if (list)
          for (const auto& host : *list) add_secure_origin(fresh, host);
    }
  }
  // Stored even when nothing could be fetched, so the directories are not asked again until the 60
  // seconds have passed.
  cache.store(fresh);
  co_return fresh;
}

Task<Origins> registered_filehost_origins(GuardContext context) {
  // The context is copied, not moved, because its endpoints are needed again after the await.
  auto from_directories = directory_filehost_origins(context);
  Origins set = co_await std::move(from_directories);
  if (auto settings = app::load_settings_file(*context.endpoints)) {
    for (const auto& server : settings->manual_servers) add_secure_origin(set, server.manifest_url);
  }
  if (auto listings = load_servers_cache(*context.endpoints)) {
    for (const auto& listing : *listings) {
      // Ownership counts only when an https directory reported it; a listing without a source
      // directory is skipped too.
      if (!listing.source_directory || !starts_with_https(*listing.source_directory) || !listing.is_owner) continue;
      add_secure_origin(set, listing.manifest_url);
    }
  }
  co_return set;
}

Task<Result<void>> ensure_registered_filehost(std::string manifest_url, GuardContext context) {
  if (!url::is_secure_url(manifest_url))
    co_return platform::fail("manifest is served over plaintext HTTP — refusing to send credentials");
  auto origin = url::url_origin(manifest_url);
  if (!origin) co_return platform::fail("invalid manifest URL");
  auto building = registered_filehost_origins(std::move(context));
  Origins set = co_await std::move(building);
  if (!set.contains(*origin))
    co_return platform::fail("host is not a registered filehost — refusing to send credentials");
  co_return Result<void>{};
}

}  // namespace tarnavel::directory
