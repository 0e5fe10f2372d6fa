#include "app/credentials_thread.hpp"

#include "platform/runtime/channel.hpp"
#include "platform/runtime/timer.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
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
  using Done = std::function<bool(std::any)>;

  explicit CredentialThread(std::shared_ptr<CredentialStore> store) : store_(std::move(store)) {}

  void post(std::string join, Call call, Done done) {
    std::unique_lock lock(mu_);
    if (join.empty()) {
      // A write may change what a kept answer found.
      kept_.clear();
    } else if (auto kept = kept_.find(join); kept != kept_.end()) {
      // An answer that came after its askers had stopped waiting: the next
      // asker of the same read takes it, and the store is not asked again.
      std::any answer = std::move(kept->second);
      kept_.erase(kept);
      lock.unlock();
      done(std::move(answer));
      return;
    } else if (std::shared_ptr<Job> same = joinable(join)) {
      same->waiters.push_back(std::move(done));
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

  // The same read in line, or running, with no write between it and the end
  // of the line (a read may pass another read, never a write asked before
  // it). Called with mu_ held.
  std::shared_ptr<Job> joinable(const std::string& join) {
    for (auto it = queue_.rbegin(); it != queue_.rend(); ++it) {
      if ((*it)->join.empty()) return nullptr;
      if ((*it)->join == join) return *it;
    }
    if (running_ && running_->join == join) return running_;
    return nullptr;
  }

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
      bool taken = false;
      for (Done& done : waiters) taken = done(answer) || taken;
      // Every asker of this read stopped waiting before it answered: the
      // answer is kept for the next one (a write asked meanwhile drops it).
      if (!taken && !job->join.empty()) keep_unless_written(*job, std::move(answer));
    }
  }

  // Keeps a read's late answer unless a write was asked after the read
  // began (the write, in line behind it, may change what it found).
  void keep_unless_written(const Job& job, std::any answer) {
    std::lock_guard lock(mu_);
    for (const auto& queued : queue_)
      if (queued->join.empty()) return;
    kept_.insert_or_assign(job.join, std::move(answer));
  }

  const std::shared_ptr<CredentialStore> store_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> queue_;
  std::shared_ptr<Job> running_;
  std::map<std::string, std::any> kept_;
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
                       std::function<bool(std::any)> done) const {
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

namespace {

// One asker's side of a call: the answer, once it came, and whether the
// asker still waits for it, so that an answer that comes after it stopped
// is known as not taken (and kept for the next asker).
struct Asker {
  std::mutex mu;
  bool gave_up = false;
  std::optional<std::any> answer;
};

}  // namespace

platform::runtime::Task<std::optional<std::any>> ask_store(Credentials credentials, std::string join,
                                                           std::function<std::any(CredentialStore&)> call) {
  using namespace boost::asio::experimental::awaitable_operators;
  platform::runtime::Channel<bool> answered(1);
  auto asker = std::make_shared<Asker>();
  credentials.post(std::move(join), std::move(call), [answered, asker](std::any answer) {
    {
      std::lock_guard lock(asker->mu);
      if (asker->gave_up) return false;
      asker->answer = std::move(answer);
    }
    answered.try_send(true);
    return true;
  });
  auto receiving = answered.receive();
  if (credentials.deadline() == kNoDeadline) {
    (void)co_await std::move(receiving);
  } else {
    // The loser of the race is cancelled; the answer itself waits in the
    // asker's record, so one that came as the deadline did is not lost.
    auto waiting = platform::runtime::sleep_for(credentials.deadline());
    auto racing = std::move(receiving) || std::move(waiting);
    (void)co_await std::move(racing);
  }
  std::lock_guard lock(asker->mu);
  asker->gave_up = true;
  co_return std::move(asker->answer);
}

std::optional<std::any> ask_store_blocking(const Credentials& credentials, std::string join,
                                           std::function<std::any(CredentialStore&)> call) {
  auto promise = std::make_shared<std::promise<std::any>>();
  auto asker = std::make_shared<Asker>();
  std::future<std::any> answer = promise->get_future();
  credentials.post(std::move(join), std::move(call), [promise, asker](std::any value) {
    std::lock_guard lock(asker->mu);
    if (asker->gave_up) return false;
    promise->set_value(std::move(value));
    return true;
  });
  if (credentials.deadline() != kNoDeadline && answer.wait_for(credentials.deadline()) != std::future_status::ready) {
    std::lock_guard lock(asker->mu);
    asker->gave_up = true;
    if (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
  }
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
