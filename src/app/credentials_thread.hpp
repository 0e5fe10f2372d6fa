// The credential store reached from tasks and commands. A call into the store
// blocks for as long as the store takes: the desktop's keyring may wait for
// its D-Bus activation (which may never end) or for its user to type a
// password at an unlock prompt. So every call runs on one thread that belongs
// to the store, one call at a time in the order asked, and a reader waits
// for the answer only until a deadline: past it, the answer is a failure of
// kind no_answer and the call goes on in the background. A write is waited
// for to its end (kNoDeadline): it is done only once the store said so. A
// read asked while the same read is in line with no write after it waits
// for that call's answer instead of queueing another, so asking again joins
// the call still under way; an answer that came after every asker of it had
// stopped waiting is kept and given to the next asker of the same read
// (a write asked meanwhile drops it).
#pragma once

#include "app/credentials.hpp"
#include "platform/runtime/runtime.hpp"

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnavel::app {

// How long an asker waits for the store: a few seconds, so a page that asks
// at start-up tells its user about a keyring that does not answer while they
// still look at it.
inline constexpr std::chrono::milliseconds kCredentialDeadline{3000};
// The deadline of an asker that waits for the answer however long it takes:
// a write, which may wait on an unlock prompt for as long as its user needs.
inline constexpr std::chrono::milliseconds kNoDeadline = std::chrono::milliseconds::max();

namespace detail {
class CredentialThread;
}

// A credential store and its thread, shared by every copy. The thread is
// started by the first call and ends once the last copy is gone and its
// calls are done (a call that never returns keeps it, and nothing else).
class Credentials {
 public:
  explicit Credentials(std::shared_ptr<CredentialStore> store,
                       std::chrono::milliseconds deadline = kCredentialDeadline);

  // One call for the store's thread. `join` names a read whose answer any
  // asker of the same read may share (empty for a write, which is never
  // shared); `done` gets the call's answer on the store's thread (or on the
  // caller's, for a kept answer) and tells whether its asker took it.
  void post(std::string join, std::function<std::any(CredentialStore&)> call, std::function<bool(std::any)> done) const;
  std::chrono::milliseconds deadline() const { return deadline_; }
  // A handle on the same store and thread whose askers wait up to `deadline`.
  Credentials with_deadline(std::chrono::milliseconds deadline) const;

 private:
  std::shared_ptr<detail::CredentialThread> thread_;
  std::chrono::milliseconds deadline_;
};

// The process-wide store (built once by the factory set_credential_store_factory
// installed) with its thread. The program never ends it.
Credentials credentials();

// `call`'s answer on the store's thread, waited for up to the deadline (to
// its end with kNoDeadline); the type-erased road of the typed calls below.
// Nothing when the deadline came first.
platform::runtime::Task<std::optional<std::any>> ask_store(Credentials credentials, std::string join,
                                                           std::function<std::any(CredentialStore&)> call);
// The same for a caller that is a plain thread (never the UI thread or a
// runtime worker): it blocks until the answer or the deadline.
std::optional<std::any> ask_store_blocking(const Credentials& credentials, std::string join,
                                           std::function<std::any(CredentialStore&)> call);

// The failure of a store that did not answer in time.
platform::Error credential_no_answer();

// `call` on the store's thread, as a task; a store that does not answer by
// the deadline answers credential_no_answer().
template <class T>
platform::runtime::Task<platform::Result<T>> call_store(Credentials credentials, std::string join,
                                                        std::function<platform::Result<T>(CredentialStore&)> call) {
  std::function<std::any(CredentialStore&)> erased = [call = std::move(call)](CredentialStore& store) {
    return std::any(call(store));
  };
  auto asking = ask_store(std::move(credentials), std::move(join), std::move(erased));
  std::optional<std::any> answer = co_await std::move(asking);
  if (!answer) co_return std::unexpected(credential_no_answer());
  co_return std::any_cast<platform::Result<T>>(std::move(*answer));
}

// call_store for a plain thread.
template <class T>
platform::Result<T> call_store_blocking(const Credentials& credentials, std::string join,
                                        std::function<platform::Result<T>(CredentialStore&)> call) {
  std::function<std::any(CredentialStore&)> erased = [call = std::move(call)](CredentialStore& store) {
    return std::any(call(store));
  };
  std::optional<std::any> answer = ask_store_blocking(credentials, std::move(join), std::move(erased));
  if (!answer) return std::unexpected(credential_no_answer());
  return std::any_cast<platform::Result<T>>(std::move(*answer));
}

// read_credential on the store's thread: the value, none when the entry does
// not exist, or the store's error.
platform::runtime::Task<platform::Result<std::optional<std::string>>> read_credential_async(Credentials credentials,
                                                                                            std::string name);

}  // namespace tarnavel::app
