/*
 * Obtains, caches and revokes the session tokens used for directory calls. A request looks in the
 * cache, then takes the lock for its directory and account, looks again, and only then exchanges
 * the account token. A generation counter links this to sign-out: draining the cache raises it,
 * and a token whose exchange began under an older generation is refused by the cache and revoked.
 * The map and the counter share one mutex, which is not held across a suspension.
 */
#include "directory/session.hpp"

#include "directory/config.hpp"
#include "directory/records.hpp"
#include "directory/rest.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/url/url_safety.hpp"

#include <fmt/format.h>

namespace tarnavel::directory {

namespace http = platform::http;
using platform::Result;
using platform::runtime::Task;

DirectorySessionCache& DirectorySessionCache::instance() {
  static DirectorySessionCache cache;
  return cache;
}

std::optional<std::string> DirectorySessionCache::find(const std::string& key) const {
  std::lock_guard lk(mu_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second.token;
}

bool DirectorySessionCache::store(const std::string& key, Entry entry, std::uint64_t generation) {
  std::lock_guard lk(mu_);
  // Comparison and insertion share one lock, so a drain cannot slip in between. If an exchange
  // read generation 0 and a drain has since made it 1, the token is rejected and the map stays
  // untouched.
  if (generation != generation_) return false;
  entries_.insert_or_assign(key, std::move(entry));
  return true;
}

void DirectorySessionCache::erase(const std::string& key) {
  std::lock_guard lk(mu_);
  entries_.erase(key);
}

std::vector<DirectorySessionCache::Entry> DirectorySessionCache::drain() {
  std::map<std::string, Entry> taken;
  {
    // The swap and the increment must happen under the same lock; otherwise a store could pass the
    // old generation check after the map was emptied.
    std::lock_guard lk(mu_);
    taken.swap(entries_);
    ++generation_;
  }
  std::vector<Entry> out;
  for (auto& [key, entry] : taken) out.push_back(std::move(entry));
  return out;
}

std::uint64_t DirectorySessionCache::generation() const {
  std::lock_guard lk(mu_);
  return generation_;
}

std::size_t DirectorySessionCache::size() const {
  std::lock_guard lk(mu_);
  return entries_.size();
}

std::string session_cache_key(std::string_view directory_url, std::string_view account_token) {
  // The newline keeps the two parts apart, and hashing keeps the account token itself out of the
  // map's keys. Lookup passes an already reduced directory key and eviction the raw URL, so
  // directory_key must give the same text for both.
  return directory_key(directory_url) + '\n' +
         platform::crypto::digest_hex(platform::crypto::DigestAlgorithm::Sha256, account_token);
}

bool is_session_token(std::string_view token) { return token.size() >= 3 && token.starts_with("vq_"); }

bool should_retry_with_new_session(std::string_view token, const platform::Error& error) {
  return is_session_token(token) && is_unauthorized(error);
}

void evict_directory_session(std::string_view directory_url, std::string_view account_token) {
  DirectorySessionCache::instance().erase(session_cache_key(directory_url, account_token));
}

namespace {

std::chrono::milliseconds exchange_limit(const http::Client& client) {
  std::chrono::milliseconds limit = kExchangeLimit;
  // The smaller limit wins: a client allowing 4 seconds gives 4, while one allowing 30, or setting
  // no total timeout, gives 10.
  if (auto own = client.options().total_timeout; own && *own < limit) limit = *own;
  return limit;
}

// The token of a 2xx exchange answer, when it is a session token.
Task<std::optional<std::string>> exchange(http::Client client, std::string key, std::string account_token,
                                          std::chrono::milliseconds limit) {
  auto request = session_exchange_request(key, account_token);
  request.total_timeout = limit;
  auto sent = client.send(std::move(request));
  auto response = co_await std::move(sent);
  if (!response || !response->ok()) co_return std::nullopt;
  auto session = parse_dir_session(response->body);
  if (!session || !is_session_token(session->token)) co_return std::nullopt;
  co_return std::move(session->token);
}

}  // namespace

Task<Result<std::string>> directory_session(http::Client client, std::string directory_url, std::string account_token) {
  const std::string key = directory_key(directory_url);
  if (!platform::url::is_secure_url(key))
    co_return platform::fail(fmt::format("{}: refusing cleartext directory endpoint", key));
  auto& cache = DirectorySessionCache::instance();
  const std::string cache_key = session_cache_key(key, account_token);
  if (auto hit = cache.find(cache_key)) co_return std::move(*hit);

  const std::string failed = fmt::format("{}: directory session exchange failed", key);
  // The limit applies separately to the lock wait and to the exchange, so with 10 seconds a caller
  // may spend nearly 20 here.
  const auto limit = exchange_limit(client);
  auto locking = cache.exchange_locks().lock_for(cache_key, limit);
  auto guard = co_await std::move(locking);
  if (!guard) co_return platform::fail(failed);
  // Another caller may have finished the exchange while this one waited for the lock; without this
  // second look each waiter would open a session of its own.
  if (auto hit = cache.find(cache_key)) co_return std::move(*hit);

  // A sign-out from here on makes this exchange's token unwanted.
  const auto generation = cache.generation();
  auto exchanging = exchange(client, key, account_token, limit);
  auto token = co_await std::move(exchanging);
  if (!token) co_return platform::fail(failed);
  if (!cache.store(cache_key, {key, *token}, generation)) {
    // Signed out while the exchange ran: the new session must not outlive
    // the sign-out, so it is revoked instead of kept. The exchange is over,
    // so the lock goes first: the next exchange for this directory and
    // account never waits behind the revocation.
    guard->release();
    auto revoke = session_revoke_request(key, *token);
    revoke.total_timeout = kRevokeLimit;
    auto revoking = client.send(std::move(revoke));
    (void)co_await std::move(revoking);
    // The caller gets a failure although the exchange succeeded, because the token has just been
    // sent for revocation; the outcome of that request is ignored.
    co_return platform::fail(failed);
  }
  // The guard is still held here, after the store, so the next waiter finds the token in the cache
  // on its second look.
  co_return std::move(*token);
}

}  // namespace tarnavel::directory
