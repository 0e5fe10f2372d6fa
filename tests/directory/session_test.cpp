/*
 * Tests how an account token is exchanged for a directory session, how a call is repeated after a
 * 401, and how sign-out revokes sessions and deletes the stored one. The fake directories number
 * the tokens they issue, so seeing vq_1 again means the session was reused, and vq_2 means a new
 * exchange took place. Sessions live in one process-wide cache keyed by directory address and
 * account, which outlasts a single test. Tests of overlapping work therefore hold a reply at a
 * gate or delay it, and wait until the request has arrived before starting the competing step.
 */
#include "directory/session.hpp"

#include "../app/gated_store.hpp"
#include "app/credentials_memory.hpp"
#include "app/http_clients.hpp"
#include "app/session_store.hpp"
#include "directory/rest.hpp"
#include "directory/sign_out.hpp"
#include "directory/with_session.hpp"
#include "directory/gate.hpp"
#include "fakes/fake_directory.hpp"

#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <future>
#include <thread>

namespace tarnavel::directory {
namespace {

namespace rt = platform::runtime;
namespace http = platform::http;
using fakes::Reply;
using namespace std::chrono_literals;

http::Client client(std::chrono::milliseconds total = 10s) {
  return *tarnavel::app::http_client_with_timeout(tarnavel::app::Endpoints{}, total);
}

// Folds success and failure into one string, so a test can compare either directly. The default
// client is built anew on every call, so a session reused between calls comes from the shared
// cache and not from the client.
std::string session_or_error(const std::string& url, const std::string& account = "acc", http::Client c = client()) {
  auto r = rt::block_on(directory_session(c, url, account));
  return r ? *r : r.error().message();
}

TEST(DirectorySession, KeysTrailingSlashesAndAccounts) {
  fakes::FakeDirectory dir;
  EXPECT_EQ(session_or_error(dir.base() + "/"), "vq_1");
  EXPECT_EQ(session_or_error(dir.base() + "//"), "vq_1");
  EXPECT_EQ(session_or_error(dir.base()), "vq_1");
  // Three spellings of the address, with one, two and no trailing slashes, led to a single
  // exchange, so they share a key.
  EXPECT_EQ(dir.exchanges(), 1u);
  // A capital scheme is another key; another account another session.
  EXPECT_EQ(session_or_error("HTTP" + dir.base().substr(4)), "vq_2");
  EXPECT_EQ(session_or_error(dir.base(), "other"), "vq_3");
  EXPECT_EQ(session_or_error(dir.base(), "acc"), "vq_1");
  EXPECT_EQ(dir.requests().front().header("Authorization"), "Bearer acc");
  // The eviction is given a trailing slash and still finds the entry stored without one. It
  // removes only that account: acc keeps vq_1, while other needs the fourth exchange.
  evict_directory_session(dir.base() + "/", "other");
  EXPECT_EQ(session_or_error(dir.base(), "acc"), "vq_1");
  EXPECT_EQ(session_or_error(dir.base(), "other"), "vq_4");
}

TEST(DirectorySession, OnlyVqTokensAreAccepted) {
  // Pairs a reply with whether it yields a session. Acceptance takes a success status, a body that
  // is JSON to its end, and a token field starting with lowercase vq_ including the underscore.
  const std::pair<Reply, bool> answers[] = {
      {Reply::text(201, R"({"token":"vq_created"})"), true}, {Reply::text(200, R"({"token":"vq"})"), false},
      {Reply::text(200, R"({"token":"VQ_abc"})"), false},    {Reply::text(200, R"({"session":"vq_abc"})"), false},
      {Reply::text(200, "<html>vq_abc</html>"), false},      {Reply::text(200, R"({"token":"vq_abc"} x)"), false},
      {Reply::text(500, R"({"token":"vq_abc"})"), false},
  };
  for (const auto& [reply, ok] : answers) {
    // A fresh directory for each case keeps the session of an earlier one from answering out of
    // the cache.
    fakes::FakeDirectory dir;
    dir.set_exchange({reply});
    const std::string got = session_or_error(dir.base());
    EXPECT_EQ(got, ok ? "vq_created" : dir.base() + ": directory session exchange failed") << reply.body;
  }
}

TEST(DirectorySession, PublicHttpIsRefusedWithNothingSent) {
  // Both trailing slashes are gone from the address in the message, so it shows the normalized
  // form.
  EXPECT_EQ(session_or_error("http://dir.example//"), "http://dir.example: refusing cleartext directory endpoint");
}

TEST(DirectorySession, ConcurrentCallersMakeOnePost) {
  fakes::FakeDirectory dir;
  // The body is empty and the callers still get vq_1, so the fake fills in its own numbered token.
  // The delay keeps the first exchange open while the other callers arrive.
  Reply slow = Reply::text(200, "");
  slow.delay = 100ms;
  dir.set_exchange({slow});
  std::vector<std::future<platform::Result<std::string>>> calls;
  // Spawning with a future starts each call without waiting for it, so the ten overlap. Calling
  // block_on here would run them one after another, and the later ones would simply hit the cache.
  for (int i = 0; i < 10; ++i)
    calls.push_back(boost::asio::co_spawn(rt::task_strand(), directory_session(client(), dir.base(), "acc"),
                                          boost::asio::use_future));
  for (auto& f : calls) EXPECT_EQ(f.get().value_or("failed"), "vq_1");
  EXPECT_EQ(dir.exchanges(), 1u);
}

TEST(DirectorySession, AHeldExchangeHoldsOnlyItsOwnDirectoryAndAccount) {
  fakes::FakeDirectory silent, other;
  testing::Gate gate;
  // Replaces the session route, so the exchange gets no answer until the gate opens, and then a
  // 503.
  silent.server().route("POST", fakes::FakeDirectory::kSessionPath, gate.hold(Reply::text(503, "")));
  auto held = boost::asio::co_spawn(rt::task_strand(), directory_session(client(), silent.base(), "acc-held"),
                                    boost::asio::use_future);
  // Without this wait the later call to the same directory could arrive first and become the one
  // that exchanges.
  ASSERT_TRUE(testing::eventually([&] { return gate.held() == 1; }));
  // Another directory exchanges while the silent one holds its own.
  EXPECT_EQ(session_or_error(other.base(), "acc-held"), "vq_1");
  // The same directory and account waits for the held exchange, within the
  // caller's own limit, and sends no second one.
  EXPECT_EQ(session_or_error(silent.base(), "acc-held", client(200ms)),
            silent.base() + ": directory session exchange failed");
  // The second caller failed on its 200 ms limit while waiting its turn, so its request never
  // reached the directory.
  EXPECT_EQ(silent.exchanges(), 1u);
  gate.open();
  EXPECT_FALSE(held.get());
  // Once both callers have left, nobody may still be counted as a user of this key's lock. The
  // count is polled because a finished future does not promise that it has already dropped.
  const auto key = session_cache_key(silent.base(), "acc-held");
  EXPECT_TRUE(testing::eventually([&] { return DirectorySessionCache::instance().exchange_locks().users(key) == 0; }));
}

// Takes the address by value because a coroutine can outlive the caller's string. The callback
// keeps its own copy, and as a local of this coroutine it stays alive across the co_await below.
rt::Task<platform::Result<std::vector<app::ServerListing>>> listed(std::string dir) {
  SessionCall<std::vector<app::ServerListing>> call = [dir](std::string token) {
    return directory_list_servers(client(), dir, std::optional<std::string>(token), "");
  };
  auto running = with_session_retry<std::vector<app::ServerListing>>(client(), dir, "acc", call);
  auto result = co_await std::move(running);
  co_return result;
}

TEST(SessionRetry, OnlyA401IsRepeatedAndOnlyOnce) {
  // The two counts are the requests expected at the directory, and a null error stands for
  // success.
  struct Case {
    std::vector<Reply> answers;
    std::size_t gets;
    std::size_t exchanges;
    const char* error;
  };
  Reply late = Reply::text(200, R"({"servers":[]})");
  late.delay = 2s;
  // A 401 drops the session, exchanges again and repeats the call, giving two GETs and two
  // exchanges. The second row scripts one 401 but expects two GETs: the sequence goes on giving
  // its last answer, and the second 401 is final.
  const Case cases[] = {
      {{Reply::text(401, ""), Reply::text(200, R"({"servers":[]})")}, 2, 2, nullptr},
      {{Reply::text(401, "")}, 2, 2, "list servers failed: 401 Unauthorized"},
      {{Reply::text(403, "")}, 1, 1, "list servers failed: 403 Forbidden"},
      {{Reply::text(500, "")}, 1, 1, "list servers failed: 500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    fakes::FakeDirectory dir;
    dir.route_sequence("GET", "/servers", c.answers);
    auto r = rt::block_on(listed(dir.base()));
    EXPECT_EQ(r ? std::string() : r.error().message(), c.error ? c.error : "");
    EXPECT_EQ(dir.count("GET", "/servers"), c.gets);
    EXPECT_EQ(dir.exchanges(), c.exchanges);
    // A refusal other than 401 keeps the session.
    if (c.exchanges == 1) {
      EXPECT_EQ(session_or_error(dir.base()), "vq_1");
    }
  }
}

TEST(SessionRetry, WrapperRepeatsDeletesButNotPostsWithoutTheStatusInTheBody) {
  fakes::FakeDirectory dir;
  dir.route("DELETE", "/servers/s/admins/u", Reply::text(401, ""));
  DirectoryCallFn<void> remove = [](http::Client c, std::string d, std::string t) {
    return directory_remove_admin(c, d, t, "s", "u");
  };
  auto removed = rt::block_on(with_directory_session<void>(tarnavel::app::Endpoints{}, dir.base(), 3, "acc", remove));
  // The index passed in comes back with the outcome, so a caller can tell which directory it
  // belongs to.
  EXPECT_EQ(removed.index, 3u);
  EXPECT_EQ(removed.result ? "" : removed.result.error().message(), "remove admin failed: 401 Unauthorized");
  EXPECT_EQ(dir.count("DELETE", "/servers/s/admins/u"), 2u);
  // The first 401 replaced vq_1 with vq_2, and the 401 on the repeat left vq_2 in the cache. Had
  // it been dropped as well, this call would get vq_3.
  EXPECT_EQ(session_or_error(dir.base()), "vq_2");

  // A body takes the place of the status in the error text. The message then reads "add admin
  // failed:" followed by this JSON, with no 401 in it, and the POST is sent only once.
  dir.route("POST", "/servers/s/admins", Reply::text(401, R"({"error":"unauthorized"})"));
  DirectoryCallFn<AdminEntry> add = [](http::Client c, std::string d, std::string t) {
    return directory_add_admin(c, d, t, "s", "Alex");
  };
  auto added = rt::block_on(with_directory_session<AdminEntry>(tarnavel::app::Endpoints{}, dir.base(), 0, "acc", add));
  EXPECT_EQ(added.result ? "" : added.result.error().message(), R"(add admin failed: {"error":"unauthorized"})");
  EXPECT_EQ(dir.count("POST", "/servers/s/admins"), 1u);
}

TEST(SignOut, RevokesEverySessionThenDeletesTheStoredOne) {
  auto memory = std::make_shared<app::MemoryCredentialStore>();
  // Refers to the same store that the credentials own, so the test can look at it directly.
  app::MemoryCredentialStore& store = *memory;
  app::Credentials credentials(memory);
  ASSERT_TRUE(app::store_session(store, {"acc", "ref", "Steve", "uuid", 1}));
  // Sessions that earlier tests may have left in the shared cache are cleared by this first
  // sign-out too.
  EXPECT_TRUE(rt::block_on(sign_out(tarnavel::app::Endpoints{}, credentials)));
  EXPECT_FALSE(app::load_session(store).value_or(std::nullopt));

  ASSERT_TRUE(app::store_session(store, {"acc", "ref", "Steve", "uuid", 1}));
  fakes::FakeDirectory a, b, c;
  for (auto* d : {&a, &b, &c}) {
    // Failing the revocations shows that neither the local cleanup nor the deletion of the stored
    // session depends on a directory's answer.
    d->route("DELETE", fakes::FakeDirectory::kSessionPath, Reply::text(500, ""));
    ASSERT_EQ(session_or_error(d->base()), "vq_1");
  }
  rt::block_on(sign_out(tarnavel::app::Endpoints{}, credentials));
  for (auto* d : {&a, &b, &c}) {
    EXPECT_EQ(d->revocations(), 1u);
    // The revocation carries the directory's own session token, not the account token that was
    // used to obtain it.
    EXPECT_EQ(d->requests().back().header("Authorization"), "Bearer vq_1");
  }
  EXPECT_FALSE(app::load_session(store).value_or(std::nullopt));
  EXPECT_EQ(DirectorySessionCache::instance().size(), 0u);
  EXPECT_EQ(session_or_error(a.base()), "vq_2");
}

// A keyring slower than any reader waits for: the sign-out waits for the
// deletion's answer and answers only once the session is gone.
TEST(SignOut, AnswersOnlyOnceTheStoreHasDeletedTheSession) {
  auto gated = std::make_shared<app::testing::GatedStore>();
  const app::Session held{"acc", "ref", "Steve", "uuid", 1};
  ASSERT_TRUE(app::store_session(gated->memory, held));
  app::hold_session(held);
  // The second argument is the short wait limit that the sign-out must not apply to its deletion.
  app::Credentials quick(gated, 20ms);
  gated->shut();
  // Runs on another thread because block_on would otherwise keep this one from opening the gate.
  auto signing_out = std::async(std::launch::async, [&] { return rt::block_on(sign_out({}, quick)); });
  // Waits until the sign-out has got as far as the store, so the timeout below measures the
  // deletion and not a slow start.
  ASSERT_TRUE(gated->reached(1));
  // 200 ms is ten times the 20 ms limit above, so an answer given at that limit would already be
  // here.
  EXPECT_EQ(signing_out.wait_for(200ms), std::future_status::timeout);
  // The launcher stopped using the session as soon as the sign-out began.
  EXPECT_FALSE(app::held_session());
  gated->open();
  auto done = signing_out.get();
  EXPECT_TRUE(done) << done.error().message();
  EXPECT_TRUE(gated->memory.entries().empty());
  EXPECT_FALSE(app::held_session());
}

// A deletion the store failed: the sign-out answers the failure, and the
// launcher still holds the player's session.
TEST(SignOut, AFailedDeletionAnswersItAndKeepsTheSessionHeld) {
  auto memory = std::make_shared<app::MemoryCredentialStore>();
  const app::Session held{"acc", "ref", "Steve", "uuid", 1};
  ASSERT_TRUE(app::store_session(*memory, held));
  app::hold_session(held);
  // Only the removal of this entry is made to fail, so storing the session beforehand still works.
  // The error kind supplies the first half of the message checked below, and the text given here
  // the second.
  memory->fail(app::MemoryCredentialStore::Op::remove, app::session_count_entry(),
               app::credential_error(app::CredentialErrorKind::no_storage_access, "the keyring went away"));
  auto done = rt::block_on(sign_out({}, app::Credentials(memory)));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(), "Couldn't access platform storage: the keyring went away");
  EXPECT_EQ(app::held_session().value_or(app::Session{}).username, "Steve");
  // The held session is shared by the whole process and would otherwise carry over into later
  // tests.
  app::hold_session(std::nullopt);
}

TEST(SignOut, AnExchangeOpenAcrossItIsRevokedNotCached) {
  fakes::FakeDirectory dir;
  Reply slow = Reply::text(200, "");
  // Long enough for the sign-out to run while the exchange is still waiting for its reply.
  slow.delay = 300ms;
  dir.set_exchange({slow});
  auto open = boost::asio::co_spawn(rt::task_strand(), directory_session(client(), dir.base(), "acc"),
                                    boost::asio::use_future);
  while (dir.exchanges() == 0) std::this_thread::sleep_for(5ms);
  app::Credentials store(std::make_shared<app::MemoryCredentialStore>());
  rt::block_on(sign_out(tarnavel::app::Endpoints{}, store));
  auto r = open.get();
  // The directory did issue a token, but it arrived after the sign-out. The caller gets an
  // ordinary exchange failure, and the token is revoked without entering the cache.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), dir.base() + ": directory session exchange failed");
  EXPECT_EQ(dir.revocations(), 1u);
  EXPECT_EQ(dir.requests().back().header("Authorization"), "Bearer vq_1");
  EXPECT_EQ(DirectorySessionCache::instance().size(), 0u);
}

TEST(SignOut, TheRevocationOfAnOpenExchangeHoldsNoLock) {
  fakes::FakeDirectory dir;
  testing::Gate gate;
  dir.server().route("DELETE", fakes::FakeDirectory::kSessionPath, gate.hold(Reply::text(204, "")));
  Reply slow = Reply::text(200, "");
  slow.delay = 300ms;
  // The first exchange is slow so that the sign-out overtakes it. The second is prompt and serves
  // the new call further down.
  dir.set_exchange({slow, Reply::text(200, "")});
  auto open = boost::asio::co_spawn(rt::task_strand(), directory_session(client(), dir.base(), "acc-revoked"),
                                    boost::asio::use_future);
  while (dir.exchanges() == 0) std::this_thread::sleep_for(5ms);
  app::Credentials store(std::make_shared<app::MemoryCredentialStore>());
  rt::block_on(sign_out(tarnavel::app::Endpoints{}, store));
  // The revocation starts only when the delayed exchange gets its reply, so the test waits for the
  // DELETE to reach the gate.
  ASSERT_TRUE(testing::eventually([&] { return gate.held() == 1; }));
  // While the revocation waits for its answer, the same directory and
  // account exchange anew at once.
  EXPECT_EQ(session_or_error(dir.base(), "acc-revoked", client(2s)), "vq_2");
  gate.open();
  EXPECT_FALSE(open.get());
  // Only vq_1 was revoked. The exchange for vq_2 began after the sign-out, so its session stays
  // valid.
  EXPECT_EQ(dir.revocations(), 1u);
}

}  // namespace
}  // namespace tarnavel::directory
