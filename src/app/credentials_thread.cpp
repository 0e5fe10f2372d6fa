#include "app/credentials_thread.hpp"

#include "platform/runtime/channel.hpp"
#include "platform/runtime/timer.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tarnavel::app {

namespace detail {

// The calls in line for one store and the thread that makes them.
class CredentialThread : public std::enable_shared_from_this<CredentialThread> {
 public:
  using Call = std::function<std::any(CredentialStore&)>;
  using Done = std::function<void(std::any)>;

  explicit CredentialThread(std::shared_ptr<CredentialStore> store) : store_(std::move(store)) {}

  void post(std::string join, Call call, Done done) {
    std::lock_guard lock(mu_);
    // A read joins the same read only when it is the last call in line (the
    // one running when nothing waits behind it): a write asked before this
    // read is then never passed by it.
    const std::shared_ptr<Job>& last = queue_.empty() ? running_ : queue_.back();
    if (!join.empty() && last && last->join == join) {
      last->waiters.push_back(std::move(done));
      return;
    }
    auto job = std::make_shared<Job>();
    job->join = std::move(join);
    job->call = std::move(call);
    job->waiters.push_back(std::move(done));
    queue_.push_back(std::move(job));
    if (!started_) {
      started_ = true;
      // Detached: a call that never returns must not hold anything else up,
      // the end of the process included.
      std::thread([self = shared_from_this()] { self->run(); }).detach();
    }
    wake_.notify_one();
  }

  // The last handle has gone: the thread ends once the line is empty.
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    wake_.notify_one();
  }

 private:
  struct Job {
    std::string join;
    Call call;
    std::vector<Done> waiters;
  };

  void run() {
    pthread_setname_np(pthread_self(), "credentials");
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(mu_);
        wake_.wait(lock, [&] { return !queue_.empty() || closed_; });
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
        running_ = job;
      }
      std::any answer = job->call(*store_);
      std::vector<Done> waiters;
      {
        std::lock_guard lock(mu_);
        running_.reset();
        waiters.swap(job->waiters);
      }
      for (Done& done : waiters) done(answer);
    }
  }

  const std::shared_ptr<CredentialStore> store_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> queue_;
  std::shared_ptr<Job> running_;
  bool started_ = false;
  bool closed_ = false;
};

}  // namespace detail

namespace {

// What the handles share: the thread is told to end when the last one goes.
struct Owner {
  std::shared_ptr<detail::CredentialThread> thread;
  ~Owner() { thread->close(); }
};

}  // namespace

Credentials::Credentials(std::shared_ptr<CredentialStore> store, std::chrono::milliseconds deadline)
    : deadline_(deadline) {
  auto owner = std::make_shared<Owner>();
  owner->thread = std::make_shared<detail::CredentialThread>(std::move(store));
  thread_ = std::shared_ptr<detail::CredentialThread>(owner, owner->thread.get());
}

void Credentials::post(std::string join, std::function<std::any(CredentialStore&)> call,
                       std::function<void(std::any)> done) const {
  thread_->post(std::move(join), std::move(call), std::move(done));
}

Credentials Credentials::with_deadline(std::chrono::milliseconds deadline) const {
  Credentials other = *this;
  other.deadline_ = deadline;
  return other;
}

Credentials credentials() {
  // Made once and never destroyed: its thread may be inside a call that
  // never returns when the process ends.
  static const Credentials* const made = new Credentials(credential_store());
  return *made;
}

platform::Error credential_no_answer() { return credential_error(CredentialErrorKind::no_answer); }

platform::runtime::Task<std::optional<std::any>> ask_store(Credentials credentials, std::string join,
                                                           std::function<std::any(CredentialStore&)> call) {
  using namespace boost::asio::experimental::awaitable_operators;
  platform::runtime::Channel<std::any> answers(1);
  credentials.post(std::move(join), std::move(call),
                   [answers](std::any answer) { answers.try_send(std::move(answer)); });
  // The loser of the race is cancelled: a late answer lands in the channel
  // and goes with it.
  auto receiving = answers.receive();
  auto waiting = platform::runtime::sleep_for(credentials.deadline());
  auto racing = std::move(receiving) || std::move(waiting);
  auto first = co_await std::move(racing);
  if (first.index() == 0) {
    std::optional<std::any>& answer = std::get<0>(first);
    if (answer) co_return std::move(*answer);
  }
  co_return std::nullopt;
}

std::optional<std::any> ask_store_blocking(const Credentials& credentials, std::string join,
                                           std::function<std::any(CredentialStore&)> call) {
  auto promise = std::make_shared<std::promise<std::any>>();
  std::future<std::any> answer = promise->get_future();
  credentials.post(std::move(join), std::move(call),
                   [promise](std::any value) { promise->set_value(std::move(value)); });
  if (answer.wait_for(credentials.deadline()) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

platform::runtime::Task<platform::Result<std::optional<std::string>>> read_credential_async(Credentials credentials,
                                                                                            std::string name) {
  std::string join = "read " + name;
  return call_store<std::optional<std::string>>(
      std::move(credentials), std::move(join),
      [name = std::move(name)](CredentialStore& store) { return read_credential(store, name); });
}

}  // namespace tarnavel::app
