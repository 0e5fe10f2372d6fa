// The signed-in session kept in the credential store: its compact JSON cut
// into entries of 900 characters ("selvo_session_token_0", "_1", ...) and a
// count entry ("selvo_session_token_count"). The CurseForge key is one more
// entry, "curseforge_api_key".
#pragma once

#include "app/credentials.hpp"
#include "app/credentials_thread.hpp"
#include "app/session.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnavel::app {

inline constexpr std::size_t kSessionChunkChars = 900;
inline constexpr std::string_view kCurseForgeKeyEntry = "curseforge_api_key";

std::string session_chunk_entry(std::uint64_t index);
std::string session_count_entry();

// The text's Unicode scalar values, each as its UTF-8 bytes.
std::vector<std::string> string_chars(std::string_view text);
// Consecutive runs of n characters joined, the last one shorter; nothing for
// an empty list.
std::vector<std::string> chunk_string(const std::vector<std::string>& chars, std::size_t n);

// The count entry's value: an optional "+" and decimal digits that fit 64
// bits; anything else reads as 0.
std::uint64_t parse_chunk_count(std::string_view text);

// None while no count (or a count of 0) is stored, or when the joined chunks
// are not a session; an error when the count or a promised chunk cannot be
// read. A failed read deletes and writes nothing.
platform::Result<std::optional<Session>> load_session(CredentialStore& store);
// Writes the chunks, then the count; then deletes the chunks a longer earlier
// session left above the new count.
platform::Result<void> store_session(CredentialStore& store, const Session& session);
// Deletes every chunk (the counted ones and any run from 0) and the count.
// Succeeds once nothing of a session is left: each entry deleted or not
// there (a desktop without a keyring has none); else the first failure that
// may have left an entry.
platform::Result<void> delete_stored_session(CredentialStore& store);

// Whether a CurseForge key is stored (a stored empty value counts as none,
// and so does a desktop without a keyring).
platform::Result<bool> has_curseforge_key(CredentialStore& store);
// Trims the key; a blank key deletes the entry.
platform::Result<void> set_curseforge_key(CredentialStore& store, std::string_view key);

// The session the launcher holds: the one read from the store or given at
// sign-in, until a sign-out. What a Play uses before it asks the store.
std::optional<Session> held_session();
void hold_session(std::optional<Session> session);
// Holds `session` unless one is held already (a sign-in made while the
// store was being read stands over what the read found).
void hold_session_if_none(const Session& session);

// The calls above on the store's thread (credentials_thread.hpp). Each read
// answers no_answer when the store has not answered by the deadline, and
// the call goes on; reads of the session, and of whether a key is stored,
// join the same read still under way or take its late answer. Each write
// waits for the store's answer however long it takes (an unlock prompt is
// answered when its user answers it): it succeeds only once the store said
// so.
platform::runtime::Task<platform::Result<std::optional<Session>>> load_session_async(Credentials credentials);
// load_session_async for a caller that is a plain thread.
platform::Result<std::optional<Session>> load_session_blocking(const Credentials& credentials);
platform::runtime::Task<platform::Result<void>> store_session_async(Credentials credentials, Session session);
platform::runtime::Task<platform::Result<void>> delete_stored_session_async(Credentials credentials);
platform::runtime::Task<platform::Result<bool>> has_curseforge_key_async(Credentials credentials);
platform::runtime::Task<platform::Result<void>> set_curseforge_key_async(Credentials credentials, std::string key);

}  // namespace tarnavel::app
