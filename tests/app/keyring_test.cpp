// The Secret Service store against a real keyring (a private gnome-keyring).
#include "app/keyring/secret_service_store.hpp"
#include "app/session_store.hpp"

#include <gtest/gtest.h>

namespace tarnavel::app {
namespace {

namespace rt = platform::runtime;

TEST(SecretServiceStore, EntriesRoundTripAndMissingOnesAreNoEntry) {
  auto store = make_secret_service_store();
  const std::string name = "keyring_test_entry";
  auto missing = store->get(name);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No matching credential found");
  // Absence is an error from get but a success holding an empty optional from read_credential, so
  // the star unwraps the result and EXPECT_FALSE tests the optional inside.
  EXPECT_FALSE(*read_credential(*store, name));

  ASSERT_TRUE(store->set(name, "v\xC3\xA9 1"));
  ASSERT_TRUE(store->set(name, "v\xC3\xA9 2"));  // replaces
  EXPECT_EQ(*store->get(name), "v\xC3\xA9 2");
  EXPECT_FALSE(store->get("keyring_test_other"));  // entries are told apart by name
  ASSERT_TRUE(store->remove(name));
  // A second removal finds nothing, which also shows that the two sets above left no duplicate
  // behind.
  EXPECT_EQ(credential_error_kind(store->remove(name).error()), CredentialErrorKind::no_entry);
}

// Every call made on the store's own thread, as the commands make them:
// libsecret waits for its answers there, with no loop run on its behalf.
TEST(SecretServiceStore, SessionAndKeyThroughTheProcessStoresThread) {
  // Must come before the process store is first asked for, since that store is built once.
  install_secret_service_store();
  Credentials c = credentials();
  CredentialStore& store = *credential_store();
  // The 2000-character token makes this session take more than one chunk entry, while the shorter
  // one fits in chunk 0.
  Session longer{std::string(2000, 'a'), "r", "\xC3\xA9l\xC3\xA8ve", "0123456789abcdef0123456789abcdef", 42};
  Session shorter{"a", "", "u", "0123456789abcdef0123456789abcdef", 43};
  ASSERT_TRUE(rt::block_on(store_session_async(c, longer)));
  EXPECT_EQ(*rt::block_on(load_session_async(c)), longer);
  ASSERT_TRUE(rt::block_on(store_session_async(c, shorter)));
  EXPECT_EQ(*rt::block_on(load_session_async(c)), shorter);
  EXPECT_EQ(*load_session_blocking(c), shorter);
  // Chunk 1 belonged to the longer session; storing the shorter one has to remove it, not just
  // overwrite chunk 0.
  EXPECT_FALSE(store.get(session_chunk_entry(1)));
  ASSERT_TRUE(rt::block_on(delete_stored_session_async(c)));
  EXPECT_FALSE(*rt::block_on(load_session_async(c)));
  EXPECT_FALSE(store.get(session_count_entry()));

  // Surrounding blanks are trimmed before storing, so " k " is kept as "k".
  ASSERT_TRUE(rt::block_on(set_curseforge_key_async(c, " k ")));
  EXPECT_EQ(*store.get("curseforge_api_key"), "k");
  EXPECT_TRUE(*rt::block_on(has_curseforge_key_async(c)));
  EXPECT_EQ(*rt::block_on(read_credential_async(c, "curseforge_api_key")), std::optional<std::string>("k"));
  // An empty key clears the entry instead of storing an empty value.
  ASSERT_TRUE(rt::block_on(set_curseforge_key_async(c, "")));
  EXPECT_FALSE(*rt::block_on(has_curseforge_key_async(c)));
}

TEST(SecretServiceStore, ValuesWithNulAreRefusedAndNothingIsStored) {
  auto store = make_secret_service_store();
  ASSERT_TRUE(set_curseforge_key(*store, "old"));
  // The explicit length 5 keeps the bytes after the NUL; built from the literal alone, the string
  // would end at "ab" and be accepted.
  auto refused = set_curseforge_key(*store, std::string("ab\0cd", 5));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Value of 'curseforge_api_key' is invalid: it holds a NUL character, which the store cannot keep");
  // The refusal comes before any change, so the earlier value survives.
  EXPECT_EQ(*store->get("curseforge_api_key"), "old");
  ASSERT_TRUE(store->remove("curseforge_api_key"));
  // Here set is called directly: the store itself refuses a NUL, even as the whole value.
  EXPECT_FALSE(store->set("keyring_test_entry", std::string("\0", 1)));
  EXPECT_FALSE(*read_credential(*store, "keyring_test_entry"));
}

}  // namespace
}  // namespace tarnavel::app
