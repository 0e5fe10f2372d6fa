#include "app/session_store.hpp"

#include "platform/text/utf8.hpp"
#include "platform/text/whitespace.hpp"

#include <fmt/format.h>

#include <limits>
#include <mutex>

namespace tarnavel::app {

namespace {

constexpr std::string_view kSessionPrefix = "selvo_session";

// After this many missing chunks in a row, a walk that deletes up to a stored
// count stops: a count read from the store can be as large as 2^64 - 1.
constexpr std::uint64_t kMissingRunLimit = 64;

// Store, load and delete touch several entries; one lock keeps them from
// interleaving inside this process.
std::mutex& session_lock() {
  static std::mutex m;
  return m;
}

// The stored count; a missing count is 0, a failed read is the store's
// error (a keyring that does not answer has not said that nothing is there).
platform::Result<std::uint64_t> read_count(CredentialStore& store) {
  auto v = read_credential(store, session_count_entry());
  if (!v) return std::unexpected(std::move(v).error());
  return *v ? parse_chunk_count(**v) : 0;
}

// Whether a deletion's failure leaves the entry gone: it was not there.
bool nothing_there(const platform::Error& e) { return credential_error_kind(e) == CredentialErrorKind::no_entry; }

// Deletes chunks from `from` on: every index below `count`, and beyond it as
// long as chunks are deleted. Answers the first failure that may have left
// a chunk in place; the walk goes on past it.
platform::Result<void> delete_chunks(CredentialStore& store, std::uint64_t from, std::uint64_t count) {
  platform::Result<void> outcome;
  std::uint64_t missing_run = 0;
  for (std::uint64_t i = from; i < std::numeric_limits<std::uint64_t>::max(); ++i) {
    auto r = store.remove(session_chunk_entry(i));
    if (!r && !nothing_there(r.error()) && outcome) outcome = std::unexpected(r.error());
    // Any failure counts as nothing found there, so a store that fails every
    // call cannot keep the walk going.
    bool missing = !r;
    missing_run = missing ? missing_run + 1 : 0;
    if (missing && i >= count) break;
    if (missing_run >= kMissingRunLimit) break;
  }
  return outcome;
}

struct Held {
  std::mutex mutex;
  std::optional<Session> session;
};

Held& held() {
  static Held h;
  return h;
}

}  // namespace

std::string session_chunk_entry(std::uint64_t index) { return fmt::format("{}_token_{}", kSessionPrefix, index); }

std::string session_count_entry() { return fmt::format("{}_token_count", kSessionPrefix); }

std::vector<std::string> string_chars(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    auto c = platform::text::decode_at(text, i);
    out.emplace_back(text.substr(i, c.length));
    i += c.length;
  }
  return out;
}

std::vector<std::string> chunk_string(const std::vector<std::string>& chars, std::size_t n) {
  std::vector<std::string> out;
  if (n == 0) return out;
  for (std::size_t i = 0; i < chars.size(); i += n) {
    std::string chunk;
    for (std::size_t j = i; j < chars.size() && j - i < n; ++j) chunk += chars[j];
    out.push_back(std::move(chunk));
  }
  return out;
}

std::uint64_t parse_chunk_count(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

platform::Result<std::optional<Session>> load_session(CredentialStore& store) {
  std::lock_guard lock(session_lock());
  auto counted = read_count(store);
  if (!counted) return std::unexpected(std::move(counted).error());
  std::uint64_t count = *counted;
  if (count == 0) return std::optional<Session>();
  std::string text;
  for (std::uint64_t i = 0; i < count; ++i) {
    auto chunk = store.get(session_chunk_entry(i));
    if (!chunk) return std::unexpected(std::move(chunk).error());
    text += *chunk;
  }
  auto session = deserialize_session(text);
  if (!session) return std::optional<Session>();
  return std::optional<Session>(std::move(*session));
}

platform::Result<void> store_session(CredentialStore& store, const Session& session) {
  std::lock_guard lock(session_lock());
  auto chunks = chunk_string(string_chars(serialize_session(session)), kSessionChunkChars);
  for (std::size_t i = 0; i < chunks.size(); ++i)
    if (auto r = store.set(session_chunk_entry(i), chunks[i]); !r) return r;
  if (auto r = store.set(session_count_entry(), std::to_string(chunks.size())); !r) return r;
  // Chunks of a longer earlier session would otherwise stay in the keyring.
  (void)delete_chunks(store, chunks.size(), 0);
  return {};
}

platform::Result<void> delete_stored_session(CredentialStore& store) {
  std::lock_guard lock(session_lock());
  auto counted = read_count(store);
  // A desktop without a keyring holds no session. (A keyring that goes away
  // during the deletion is a failure: what it stored may still be there.)
  if (!counted && credential_error_kind(counted.error()) == CredentialErrorKind::no_keyring) return {};
  // Without a count the walk from 0 still finds the chunks.
  auto chunks = delete_chunks(store, 0, counted.value_or(0));
  auto count = store.remove(session_count_entry());
  if (!chunks) return chunks;
  if (!count && !nothing_there(count.error())) return count;
  return {};
}

std::optional<Session> held_session() {
  std::lock_guard lock(held().mutex);
  return held().session;
}

void hold_session(std::optional<Session> session) {
  std::lock_guard lock(held().mutex);
  held().session = std::move(session);
}

void hold_session_if_none(const Session& session) {
  std::lock_guard lock(held().mutex);
  if (!held().session) held().session = session;
}

platform::Result<bool> has_curseforge_key(CredentialStore& store) {
  auto v = read_credential(store, kCurseForgeKeyEntry);
  // A desktop without a keyring has no key stored.
  if (!v && credential_error_kind(v.error()) == CredentialErrorKind::no_keyring) return false;
  if (!v) return std::unexpected(std::move(v).error());
  return v->has_value() && !(*v)->empty();
}

platform::Result<void> set_curseforge_key(CredentialStore& store, std::string_view key) {
  return write_credential(store, kCurseForgeKeyEntry, platform::text::trim(key));
}

platform::runtime::Task<platform::Result<std::optional<Session>>> load_session_async(Credentials credentials) {
  return call_store<std::optional<Session>>(std::move(credentials), "session",
                                            [](CredentialStore& store) { return load_session(store); });
}

platform::Result<std::optional<Session>> load_session_blocking(const Credentials& credentials) {
  return call_store_blocking<std::optional<Session>>(credentials, "session",
                                                     [](CredentialStore& store) { return load_session(store); });
}

platform::runtime::Task<platform::Result<void>> store_session_async(Credentials credentials, Session session) {
  return call_store<void>(
      credentials.with_deadline(kNoDeadline), {},
      [session = std::move(session)](CredentialStore& store) { return store_session(store, session); });
}

platform::runtime::Task<platform::Result<void>> delete_stored_session_async(Credentials credentials) {
  return call_store<void>(credentials.with_deadline(kNoDeadline), {},
                          [](CredentialStore& store) { return delete_stored_session(store); });
}

platform::runtime::Task<platform::Result<bool>> has_curseforge_key_async(Credentials credentials) {
  return call_store<bool>(std::move(credentials), "curseforge key",
                          [](CredentialStore& store) { return has_curseforge_key(store); });
}

platform::runtime::Task<platform::Result<void>> set_curseforge_key_async(Credentials credentials, std::string key) {
  return call_store<void>(credentials.with_deadline(kNoDeadline), {},
                          [key = std::move(key)](CredentialStore& store) { return set_curseforge_key(store, key); });
}

}  // namespace tarnavel::app
