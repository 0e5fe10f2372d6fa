// Sign-out against a real Secret Service (a private throwaway keyring).
#include "app/http_clients.hpp"
#include "app/keyring/secret_service_store.hpp"
#include "app/session_store.hpp"
#include "directory/session.hpp"
#include "directory/sign_out.hpp"
#include "fakes/fake_directory.hpp"

#include <gtest/gtest.h>

namespace tarnavel::directory {
namespace {

namespace rt = platform::runtime;

TEST(SignOutKeyring, StoredSessionIsGoneEvenWhenEveryRevocationFails) {
  // Has to come first, because the next line dereferences the process-wide store that this
  // installs.
  app::install_secret_service_store();
  app::CredentialStore& store = *app::credential_store();
  ASSERT_TRUE(app::store_session(store, {"acc", "ref", "Steve", "0123456789abcdef0123456789abcdef", 1900000000}));
  fakes::FakeDirectory dir;
  dir.route("DELETE", fakes::FakeDirectory::kSessionPath, fakes::Reply::text(500, ""));
  auto client = *tarnavel::app::http_client(tarnavel::app::Endpoints{});
  // Puts a session in the cache, which gives the sign-out something to revoke.
  ASSERT_EQ(rt::block_on(directory_session(client, dir.base(), "acc")).value_or(""), "vq_1");

  rt::block_on(sign_out(tarnavel::app::Endpoints{}, app::credentials()));
  // The revocation was attempted and got the 500, so the deletion below happened in spite of it.
  EXPECT_EQ(dir.revocations(), 1u);
  auto loaded = app::load_session(store);
  // Loading must succeed and find nothing. Checking both keeps an unreadable keyring from passing
  // as a deleted session.
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_FALSE(*loaded);
}

}  // namespace
}  // namespace tarnavel::directory
