/*
 * Tests how a session is cut into chunks in a credential store and put together again, and how the
 * CurseForge key is kept. Storing writes numbered chunk entries and a count entry; loading reads
 * the count and joins that many chunks; deleting has to clear them even when the count or a chunk
 * is gone. MemoryCredentialStore stands in for the platform's store: entries() shows what is held,
 * and fail() makes one operation on one entry return a chosen error. Most cases set up a damaged
 * or failing store and then check both the result and what is left.
 */
#include "app/session_store.hpp"

#include "app/credentials_memory.hpp"

#include <gtest/gtest.h>

namespace tarnavel::app {
namespace {

using Op = MemoryCredentialStore::Op;
namespace rt = platform::runtime;

const std::string kCount = "selvo_session_token_count";
std::string chunk(int i) { return "selvo_session_token_" + std::to_string(i); }

// A session whose compact JSON is exactly `chars` characters long; the user
// name holds two-byte characters, so bytes and characters differ.
Session session_of_length(std::size_t chars) {
  // The length with an empty token is measured first and the token then fills the rest, each 't'
  // adding one character with no escaping. chars must be at least that base length, or the
  // unsigned subtraction wraps around.
  Session s{"", "r", "\xC3\xA9l\xC3\xA8ve", "0123456789abcdef0123456789abcdef", 1700000000};
  std::size_t base = string_chars(serialize_session(s)).size();
  s.access_token.assign(chars - base, 't');
  return s;
}

TEST(SessionChunks, CutByCharactersAt900) {
  // Lengths on both sides of each cut: 1800 fills two chunks exactly, and 1801 needs a third for a
  // single character.
  for (auto [chars, count] : {std::pair<std::size_t, std::size_t>{900, 1}, {901, 2}, {1800, 2}, {1801, 3}}) {
    MemoryCredentialStore store;
    Session s = session_of_length(chars);
    ASSERT_TRUE(store_session(store, s));
    auto entries = store.entries();
    EXPECT_EQ(entries[kCount], std::to_string(count)) << chars;
    // The chunks plus the count entry, and nothing else.
    EXPECT_EQ(entries.size(), count + 1);
    EXPECT_EQ(string_chars(entries[chunk(0)]).size(), std::min<std::size_t>(chars, 900));
    EXPECT_EQ(*load_session(store), s);
  }
  EXPECT_TRUE(chunk_string({}, 900).empty());
  // Four characters in five bytes, cut after three characters, so the two-byte é stays whole. The
  // literal is split because the d would otherwise be read as part of the hex escape.
  EXPECT_EQ(chunk_string(string_chars("ab\xC3\xA9"
                                      "d"),
                         3),
            (std::vector<std::string>{"ab\xC3\xA9", "d"}));
}

// A count is plain digits with an optional leading plus. Anything else, including blanks, a minus
// sign or a value above the 64-bit maximum, reads as 0.
TEST(SessionChunks, CountForms) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"2", 2},
      {"+2", 2},
      {" 2", 0},
      {"2 ", 0},
      {"-1", 0},
      {"0", 0},
      {"", 0},
      {"+", 0},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", 0},
      {"99999999999999999999", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_chunk_count(text), value) << text;

  // A count that reads as 0 means no session, even though chunk 0 is still there. That is a
  // successful load with an empty result, not an error.
  Session s = session_of_length(200);
  for (const char* count : {"+1", " 1", "-1", "0", ""}) {
    MemoryCredentialStore store;
    ASSERT_TRUE(store_session(store, s));
    ASSERT_TRUE(store.set(kCount, count));
    auto loaded = load_session(store);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->has_value(), std::string_view(count) == "+1") << count;
  }
}

TEST(SessionChunks, MissingMiddleChunkFailsLoadAndDeleteStillClearsAll) {
  MemoryCredentialStore store;
  // 2000 characters make chunks 0, 1 and 2. With 1 gone, the load must fail and not join the rest,
  // and the deletion must get past the gap to reach chunk 2.
  ASSERT_TRUE(store_session(store, session_of_length(2000)));
  ASSERT_TRUE(store.remove(chunk(1)));
  auto loaded = load_session(store);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(), "No matching credential found");
  EXPECT_TRUE(delete_stored_session(store));
  EXPECT_TRUE(store.entries().empty());
}

// A store that is locked or does not answer must not look like a signed-out user: the error kind
// comes through, and once the store answers again the same session loads.
TEST(SessionChunks, AnUnreadableCountIsTheStoresErrorAndNothingIsTouched) {
  for (CredentialErrorKind kind : {CredentialErrorKind::no_answer, CredentialErrorKind::no_storage_access}) {
    MemoryCredentialStore store;
    Session s = session_of_length(1200);
    ASSERT_TRUE(store_session(store, s));
    auto before = store.entries();
    store.fail(Op::get, kCount, credential_error(kind, "locked"));
    auto loaded = load_session(store);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(credential_error_kind(loaded.error()), kind);
    EXPECT_EQ(store.entries(), before);
    store.clear_failures();
    EXPECT_EQ(*load_session(store), s);
  }
}

TEST(SessionChunks, ShorterSessionAndSignOutLeaveNoOldChunks) {
  MemoryCredentialStore store;
  // Three chunks are replaced by one, so chunks 1 and 2 have to be removed as well; two entries
  // are left, chunk 0 and the count.
  ASSERT_TRUE(store_session(store, session_of_length(2500)));
  Session shorter = session_of_length(150);
  ASSERT_TRUE(store_session(store, shorter));
  EXPECT_EQ(store.entries().size(), 2u);
  EXPECT_EQ(*load_session(store), shorter);

  // Chunks beyond a count that was lost are found by walking from 0.
  ASSERT_TRUE(store_session(store, session_of_length(2500)));
  ASSERT_TRUE(store.remove(kCount));
  EXPECT_TRUE(delete_stored_session(store));
  EXPECT_TRUE(store.entries().empty());
  EXPECT_FALSE(*load_session(store));
}

TEST(SessionChunks, HugeCountAndFailingStoreEndTheDeleteWalk) {
  MemoryCredentialStore store;
  // The largest count that parses. The deletion cannot try every number up to it, so it has to end
  // by what it finds in the store.
  ASSERT_TRUE(store.set(kCount, "18446744073709551615"));
  ASSERT_TRUE(store.set(chunk(0), "x"));
  EXPECT_TRUE(delete_stored_session(store));
  EXPECT_TRUE(store.entries().empty());

  MemoryCredentialStore broken;
  for (int i = 0; i < 100; ++i)
    broken.fail(Op::remove, chunk(i), credential_error(CredentialErrorKind::no_storage_access, "bus closed"));
  ASSERT_TRUE(broken.set(kCount, "5"));
  // It returns, and says that chunks may be left.
  auto deleted = delete_stored_session(broken);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message(), "Couldn't access platform storage: bus closed");
  // Only the count was stored here, and it is removed even though removing the chunks failed.
  EXPECT_TRUE(broken.entries().empty());
}

// A desktop without a keyring holds no session and no key; a keyring that
// goes away during a deletion may still hold what it stored.
TEST(SessionChunks, NoKeyringHoldsNothingAndOneLostMidwayFailsTheDeletion) {
  const platform::Error absent = credential_error(CredentialErrorKind::no_keyring);
  MemoryCredentialStore none;
  none.fail(Op::get, kCount, absent);
  none.fail(Op::get, "curseforge_api_key", absent);
  EXPECT_TRUE(delete_stored_session(none));
  // value_or(true) turns an error into a failed check, so a missing keyring has to be reported as
  // "no key" and not as an error.
  EXPECT_EQ(has_curseforge_key(none).value_or(true), false);

  MemoryCredentialStore lost;
  ASSERT_TRUE(store_session(lost, session_of_length(150)));
  // The count can still be read here, so the store is known to hold a session. The same error kind
  // that meant success above must now fail the deletion.
  lost.fail(Op::remove, kCount, absent);
  auto deleted = delete_stored_session(lost);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(credential_error_kind(deleted.error()), CredentialErrorKind::no_keyring);
}

// Joined text that is not a complete session loads as no session, without an error. In the last
// text the fault is a fractional expiry.
TEST(SessionChunks, InvalidJoinedTextIsNoSession) {
  const char* texts[] = {R"({"access_token":"a"})", "not json",
                         R"({"access_token":"a","refresh_token":"","username":"u","uuid":"x","expires_at":1.5})"};
  for (const char* text : texts) {
    MemoryCredentialStore store;
    ASSERT_TRUE(store.set(chunk(0), text));
    ASSERT_TRUE(store.set(kCount, "1"));
    auto loaded = load_session(store);
    ASSERT_TRUE(loaded) << text;
    EXPECT_FALSE(*loaded);
  }
  MemoryCredentialStore store;
  // The JSON is cut between two fields and parses only once joined. An unknown key is skipped, and
  // an empty refresh token and a negative expiry are accepted.
  ASSERT_TRUE(store.set(chunk(0), R"({"extra":[1],"access_token":"a","refresh_token":"","username":"u",)"));
  ASSERT_TRUE(store.set(chunk(1), R"("uuid":"x","expires_at":-5})"));
  ASSERT_TRUE(store.set(kCount, "2"));
  EXPECT_EQ(*load_session(store), (Session{"a", "", "u", "x", -5}));
}

// 1000 characters need two chunks. Chunk 0 is written, chunk 1 fails, and the count keeps its old
// "1" where a finished store would have put "2".
TEST(SessionChunks, FirstFailingWriteStopsBeforeTheCount) {
  MemoryCredentialStore store;
  ASSERT_TRUE(store.set(kCount, "1"));
  store.fail(Op::set, chunk(1), credential_error(CredentialErrorKind::too_long, chunk(1), "512"));
  auto r = store_session(store, session_of_length(1000));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Value of 'selvo_session_token_1' is longer than the platform limit of 512 chars");
  auto entries = store.entries();
  EXPECT_EQ(entries[kCount], "1");
  EXPECT_TRUE(entries.contains(chunk(0)));
}

// The key is trimmed before it is stored, a blank key deletes the entry, and an entry holding an
// empty string counts as no key.
TEST(CurseForgeKey, TrimmedBlankDeletesEmptyReadsAsNone) {
  MemoryCredentialStore store;
  EXPECT_FALSE(*has_curseforge_key(store));
  ASSERT_TRUE(set_curseforge_key(store, "  key-1 \n"));
  EXPECT_EQ(store.entries()["curseforge_api_key"], "key-1");
  EXPECT_TRUE(*has_curseforge_key(store));
  ASSERT_TRUE(set_curseforge_key(store, " \t\xE3\x80\x80 "));  // ideographic space too
  EXPECT_TRUE(store.entries().empty());
  EXPECT_TRUE(set_curseforge_key(store, "   "));  // no entry to delete: still success
  ASSERT_TRUE(store.set("curseforge_api_key", ""));
  EXPECT_FALSE(*has_curseforge_key(store));

  store.fail(Op::get, "curseforge_api_key", credential_error(CredentialErrorKind::no_storage_access, "locked"));
  EXPECT_EQ(has_curseforge_key(store).error().message(), "Couldn't access platform storage: locked");
  // A clearing the store did not confirm is not reported as done.
  store.fail(Op::remove, "curseforge_api_key", credential_error(CredentialErrorKind::platform_failure, "x"));
  auto cleared = set_curseforge_key(store, "");
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().message(), "Platform failure: x");
}

// Relies on no default store having been set earlier in the same process. The asynchronous load
// must carry the same error kind as the direct call.
TEST(CredentialStore, WithoutAFactoryEveryOperationFails) {
  auto r = credential_store()->get("x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "No default store has been set, so cannot search or create entries");
  EXPECT_EQ(credential_error_kind(r.error()), CredentialErrorKind::no_default_store);
  auto asked = rt::block_on(load_session_async(credentials()));
  ASSERT_FALSE(asked);
  EXPECT_EQ(credential_error_kind(asked.error()), CredentialErrorKind::no_default_store);
}

}  // namespace
}  // namespace tarnavel::app
