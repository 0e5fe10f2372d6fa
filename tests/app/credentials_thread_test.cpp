// The credential store's own thread: calls made one at a time in the order
// asked, askers that stop waiting at their deadline, and a read asked again
// that joins the one still under way.
#include "app/credentials_thread.hpp"

#include "gated_store.hpp"

#include <gtest/gtest.h>

#include <future>

namespace tarnavel::app {
namespace {

namespace rt = platform::runtime;
using namespace std::chrono_literals;

const std::string kNoAnswer = "Couldn't access platform storage: the system keyring does not answer";

// A call posted straight to the thread, in the caller's order, with its
// answer as a future.
template <class T>
std::future<platform::Result<T>> post(const Credentials& c, std::string join,
                                      std::function<platform::Result<T>(CredentialStore&)> call) {
  auto promise = std::make_shared<std::promise<platform::Result<T>>>();
  auto answer = promise->get_future();
  c.post(
      std::move(join), [call](CredentialStore& store) { return std::any(call(store)); },
      [promise](std::any a) {
        promise->set_value(std::any_cast<platform::Result<T>>(std::move(a)));
        return true;
      });
  return answer;
}

std::function<platform::Result<std::string>(CredentialStore&)> get(std::string name) {
  return [name](CredentialStore& store) { return store.get(name); };
}

TEST(CredentialThread, AnAskerStopsAtItsDeadlineAndAskingAgainJoinsTheCallUnderWay) {
  auto store = std::make_shared<testing::GatedStore>();
  ASSERT_TRUE(store->memory.set("k", "v"));
  Credentials quick(store, 20ms);
  store->shut();
  auto first = rt::block_on(read_credential_async(quick, "k"));
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message(), kNoAnswer);
  EXPECT_EQ(credential_error_kind(first.error()), CredentialErrorKind::no_answer);
  auto blocked = call_store_blocking<std::optional<std::string>>(
      quick, "read k", [](CredentialStore& s) { return read_credential(s, "k"); });
  EXPECT_EQ(blocked ? "" : blocked.error().message(), kNoAnswer);

  // Asked again, with all the time it needs: the late answer of the first
  // call is its answer, and the store was asked once.
  // The ask is posted here, before the store is let go: a task spawned to
  // ask could post only after the call had ended, and then ask again.
  auto patient = post<std::optional<std::string>>(quick.with_deadline(30s), "read k",
                                                  [](CredentialStore& s) { return read_credential(s, "k"); });
  ASSERT_TRUE(store->reached(1));
  store->open();
  auto late = patient.get();
  ASSERT_TRUE(late) << late.error().message();
  EXPECT_EQ(*late, std::optional<std::string>("v"));
  EXPECT_EQ(store->calls(), 1u);
}

TEST(CredentialThread, CallsRunInTheOrderAskedAndNoReadJoinsAcrossAWrite) {
  auto store = std::make_shared<testing::GatedStore>();
  ASSERT_TRUE(store->memory.set("k", "old"));
  Credentials c(store);
  store->shut();
  auto before = post<std::string>(c, "get k", get("k"));
  auto joined = post<std::string>(c, "get k", get("k"));
  auto write = post<void>(c, {}, [](CredentialStore& s) { return s.set("k", "new"); });
  auto after = post<std::string>(c, "get k", get("k"));
  auto other = post<std::string>(c, "get k", get("k"));
  ASSERT_TRUE(store->reached(1));
  store->open();
  EXPECT_EQ(before.get().value_or("?"), "old");
  EXPECT_EQ(joined.get().value_or("?"), "old");
  EXPECT_TRUE(write.get());
  EXPECT_EQ(after.get().value_or("?"), "new");
  EXPECT_EQ(other.get().value_or("?"), "new");
  // A read, the write, a read: each joined read cost nothing.
  EXPECT_EQ(store->calls(), 3u);
  // Writes are never joined: two asked in a row are two calls.
  auto w1 = post<void>(c, {}, [](CredentialStore& s) { return s.set("a", "1"); });
  auto w2 = post<void>(c, {}, [](CredentialStore& s) { return s.set("b", "2"); });
  EXPECT_TRUE(w1.get() && w2.get());
  EXPECT_EQ(store->calls(), 5u);
}

// An answer that came after every asker stopped waiting is the next asker's
// at once, the store not asked again; a write asked meanwhile drops it.
TEST(CredentialThread, ALateAnswerNobodyTookIsTheNextAskersUnlessAWriteCameBetween) {
  auto store = std::make_shared<testing::GatedStore>();
  ASSERT_TRUE(store->memory.set("k", "v"));
  Credentials quick(store, 20ms);
  auto read = [](CredentialStore& s) { return read_credential(s, "k"); };
  store->shut();
  EXPECT_FALSE(rt::block_on(read_credential_async(quick, "k")));
  // Another read behind it answers once the first has ended.
  auto behind = post<std::string>(quick, "get other", get("other"));
  store->open();
  behind.wait();
  store->shut();
  auto kept = call_store_blocking<std::optional<std::string>>(quick, "read k", read);
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(*kept, std::optional<std::string>("v"));
  EXPECT_EQ(store->calls(), 2u);

  // Taken once: the next ask is a call of its own.
  EXPECT_FALSE(rt::block_on(read_credential_async(quick, "k")));
  auto write = post<void>(quick, {}, [](CredentialStore& s) { return s.set("k", "new"); });
  store->open();
  EXPECT_TRUE(write.get());
  auto fresh = call_store_blocking<std::optional<std::string>>(quick.with_deadline(30s), "read k", read);
  EXPECT_EQ(fresh.value_or(std::nullopt), std::optional<std::string>("new"));
  EXPECT_EQ(store->calls(), 5u);
}

// A write is waited for to its end, past any reader's deadline: it is done
// only once the store has it.
TEST(CredentialThread, AWriteWaitsForTheStoresAnswer) {
  auto store = std::make_shared<testing::GatedStore>();
  Credentials quick(store, 20ms);
  store->shut();
  auto writing = std::async(std::launch::async, [&] {
    return rt::block_on(
        call_store<void>(quick.with_deadline(kNoDeadline), {}, [](CredentialStore& s) { return s.set("k", "v"); }));
  });
  ASSERT_TRUE(store->reached(1));
  EXPECT_EQ(writing.wait_for(200ms), std::future_status::timeout);
  store->open();
  EXPECT_TRUE(writing.get());
  EXPECT_EQ(store->memory.entries().at("k"), "v");
}

}  // namespace
}  // namespace tarnavel::app
