// Directory sessions: the account token is exchanged once per directory for
// a session token that the directory calls carry instead. The tokens live in
// one process-wide cache keyed by directory and account; exchanges for one
// directory and account run one at a time under that key's lock, while
// different directories exchange side by side, and the retry rule repeats a
// call once with a fresh session after the directory refused the old one.
#pragma once

#include "platform/error/error.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/keyed_mutex.hpp"
#include "platform/runtime/runtime.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnavel::directory {

// An exchange never takes longer than this, nor than the caller's client
// allows; the wait for the exchange lock is bounded the same way. Only an
// exchange for the same directory and account is ever waited for, so the
// bound counts that directory's own work.
inline constexpr std::chrono::seconds kExchangeLimit{10};
// Each revocation at sign-out.
inline constexpr std::chrono::seconds kRevokeLimit{5};

class DirectorySessionCache {
 public:
  struct Entry {
    std::string directory;  // the directory key, where the session is revoked
    std::string token;
  };

  static DirectorySessionCache& instance();

  std::optional<std::string> find(const std::string& key) const;
  // Stores the entry unless the cache was drained since `generation` was
  // read; false then.
  bool store(const std::string& key, Entry entry, std::uint64_t generation);
  void erase(const std::string& key);
  // Takes every entry out and starts a new generation.
  std::vector<Entry> drain();
  std::uint64_t generation() const;
  std::size_t size() const;

  // One lock per session key (session_cache_key): held across that key's
  // exchange, never while holding the map's own lock.
  const platform::runtime::KeyedMutex& exchange_locks() const { return exchange_locks_; }

 private:
  mutable std::mutex mu_;
  std::map<std::string, Entry> entries_;
  std::uint64_t generation_ = 0;
  platform::runtime::KeyedMutex exchange_locks_;
};

// The cache key: the directory URL without trailing '/', then the SHA-256 of
// the account token, so one account never gets another's session.
std::string session_cache_key(std::string_view directory_url, std::string_view account_token);

// True for a token the exchange hands out: at least three characters,
// beginning with "vq_".
bool is_session_token(std::string_view token);

// The session token for the directory: from the cache, or by one exchange
// (POST /auth/session with the account token as bearer) on the caller's
// client. Fails with "{}: refusing cleartext directory endpoint" for a URL
// that may not carry credentials (nothing sent) and with "{}: directory
// session exchange failed" for every failed exchange.
platform::runtime::Task<platform::Result<std::string>> directory_session(platform::http::Client client,
                                                                         std::string directory_url,
                                                                         std::string account_token);

// Forgets this account's session for the directory.
void evict_directory_session(std::string_view directory_url, std::string_view account_token);

// A directory call made with a session token.
template <class T>
using SessionCall = std::function<platform::runtime::Task<platform::Result<T>>(std::string session_token)>;

// Whether a failed call is made again with a new session: the token was a
// session token and the failure's own message holds ": 401".
bool should_retry_with_new_session(std::string_view token, const platform::Error& error);

// Gets a session and makes the call; after a refusal that
// should_retry_with_new_session accepts, evicts the session, gets a new one
// and makes the call once more, whose outcome is final.
template <class T>
platform::runtime::Task<platform::Result<T>> with_session_retry(platform::http::Client client, std::string dir,
                                                                std::string account_token, SessionCall<T> call) {
  auto first_session = directory_session(client, dir, account_token);
  auto token = co_await std::move(first_session);
  if (!token) co_return std::unexpected(std::move(token).error());
  auto first_call = call(*token);
  auto first = co_await std::move(first_call);
  if (first || !should_retry_with_new_session(*token, first.error())) co_return first;
  evict_directory_session(dir, account_token);
  auto second_session = directory_session(client, dir, account_token);
  auto fresh = co_await std::move(second_session);
  if (!fresh) co_return std::unexpected(std::move(fresh).error());
  auto second_call = call(*fresh);
  auto second = co_await std::move(second_call);
  co_return second;
}

}  // namespace tarnavel::directory
