#include "platform/net/name_lookup.hpp"

#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/net/hosts_file.hpp"
#include "platform/runtime/channel.hpp"
#include "platform/text/case.hpp"

namespace platform::net {
namespace {

using boost::asio::ip::tcp;

Result<Endpoints> addresses(const std::string& host, std::uint16_t port, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) return fail(::gai_strerror(rc));
  Endpoints out;
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    tcp::endpoint ep;
    std::memcpy(ep.data(), ai->ai_addr, ai->ai_addrlen);
    ep.resize(ai->ai_addrlen);
    out.push_back(ep);
  }
  ::freeaddrinfo(found);
  return out;
}

using Clock = std::chrono::steady_clock;
using LookupDone = runtime::Channel<Result<Endpoints>>;

class LookupPool;

// One asker of a lookup: alive while the asking task waits. When it ends
// (answered, or its limit passed and its task was cancelled) the pool is
// told, so a lookup nobody waits for any more gives up its place at once.
struct Asker {
  Asker(std::uint16_t p, std::weak_ptr<LookupPool> owner, std::string name)
      : port(p), pool(std::move(owner)), key(std::move(name)) {}
  ~Asker();
  Asker(const Asker&) = delete;
  Asker& operator=(const Asker&) = delete;

  std::uint16_t port;  // the asker's own, given to each address found
  LookupDone done{1};
  std::weak_ptr<LookupPool> pool;
  std::string key;
};

// What a lookup is of: the name alone, letters compared without regard to
// case. Its addresses do not depend on the port, so the pings of one name on
// many ports share one lookup (and one thread while it hangs).
std::string lookup_key(const std::string& host) { return platform::text::ascii_lower(host); }

bool any_alive(const std::vector<std::weak_ptr<Asker>>& askers) {
  for (const auto& a : askers)
    if (!a.expired()) return true;
  return false;
}

// The lookups queued or running, and the threads that run them. A lookup
// that hangs (a DNS server that never answers) holds its thread until the
// system gives up, which no one can cut short; so a place under the bound
// is held only by a lookup that someone still waits for and that has not
// yet run long enough to be taken for one that hangs. Beyond the bound the
// newest name goes first: the askers of older ones have the least time
// left, and a burst of names that hang then never pushes back every name
// asked after it. The threads never exceed a hard cap, so names that hang
// cannot exhaust the process; a thread idle for a while ends. Shared by its
// threads, so it outlives its resolver while a lookup still runs.
class LookupPool : public std::enable_shared_from_this<LookupPool> {
 public:
  LookupPool(BlockingLookup lookup, std::size_t bound)
      : lookup_(std::move(lookup)), bound_(bound == 0 ? 1 : bound), cap_(bound_ * kHardFactor) {}

  // Joins `asker` to the lookup of its name, which starts now when there is
  // room for it and waits its turn otherwise.
  void ask(const std::shared_ptr<Asker>& asker) {
    std::unique_lock lock(mu_);
    auto [it, fresh] = entries_.try_emplace(asker->key);
    auto& askers = it->second.askers;
    // Askers that gave up leave no trace behind a lookup that hangs.
    std::erase_if(askers, [](const std::weak_ptr<Asker>& a) { return a.expired(); });
    askers.push_back(asker);
    if (!fresh) return;
    it->second.turn = ++turns_;
    queue_.emplace(it->second.turn, asker->key);
    admit(lock);
  }

  // An asker of `key` ended: a queued lookup with nobody left to wait for it
  // is dropped, and a running one stops holding a place.
  void left(const std::string& key) {
    std::unique_lock lock(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end() || any_alive(it->second.askers)) return;
    if (!it->second.running) {
      queue_.erase(it->second.turn);
      entries_.erase(it);
      return;
    }
    if (!queue_.empty()) admit(lock);
  }

 private:
  // A lookup running this long is taken for one that hangs: a DNS that
  // answers does so in milliseconds, a few hundred on a poor link.
  static constexpr Clock::duration kHanging = std::chrono::seconds(1);
  static constexpr std::size_t kHardFactor = 4;

  struct Entry {
    std::vector<std::weak_ptr<Asker>> askers;
    bool running = false;  // given a thread (or handed to one)
    Clock::time_point started;
    std::uint64_t turn = 0;  // its key in queue_ while queued
  };

  // Starts queued lookups, newest first, while fewer than the bound hold a
  // place and the threads allow. Mutex held.
  void admit(std::unique_lock<std::mutex>& lock) {
    if (queue_.empty()) return;
    const auto now = Clock::now();
    std::size_t held = 0;
    std::optional<Clock::time_point> next_free;  // when the oldest place-holder stops holding it
    for (const auto& [name, e] : entries_) {
      if (!e.running || now - e.started >= kHanging || !any_alive(e.askers)) continue;
      ++held;
      if (!next_free || e.started + kHanging < *next_free) next_free = e.started + kHanging;
    }
    while (!queue_.empty()) {
      if (held >= bound_) {
        if (next_free) wake_at(*next_free);
        return;
      }
      // Every thread busy or spoken for, and no more allowed: the next
      // lookup to end takes the next name.
      if (idle_ <= ready_.size() && threads_ >= cap_) return;
      auto newest = std::prev(queue_.end());
      auto it = entries_.find(newest->second);
      queue_.erase(newest);
      if (!any_alive(it->second.askers)) {
        entries_.erase(it);
        continue;
      }
      it->second.running = true;
      it->second.started = now;
      ++held;
      if (!next_free) next_free = now + kHanging;
      ready_.push_back(it->first);
      if (idle_ >= ready_.size()) {
        work_.notify_one();
        continue;
      }
      try {
        std::thread([self = shared_from_this()] { self->work(); }).detach();
        ++threads_;
      } catch (const std::system_error&) {
        // No thread now: the lookup waits for one that is running.
      }
    }
    (void)lock;
  }

  // Looks again at `at`, when a place may be free without any event.
  void wake_at(Clock::time_point at) {
    if (!wake_ || at < *wake_) {
      wake_ = at;
      clock_.notify_one();
    }
    if (clock_running_) return;
    try {
      std::thread([self = shared_from_this()] { self->watch_clock(); }).detach();
      clock_running_ = true;
    } catch (const std::system_error&) {
      // Without it the next ask or the next lookup to end starts the names.
    }
  }

  void watch_clock() {
    pthread_setname_np(pthread_self(), "lookup-clock");
    std::unique_lock lock(mu_);
    while (wake_) {
      if (Clock::now() < *wake_) {
        clock_.wait_until(lock, *wake_);
        continue;
      }
      wake_.reset();
      admit(lock);
    }
    clock_running_ = false;
  }

  void work() {
    pthread_setname_np(pthread_self(), "name-lookup");
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      // This thread is free: a name waiting for one goes now.
      admit(lock);
      bool got = work_.wait_for(lock, std::chrono::seconds(30), [this] { return !ready_.empty(); });
      --idle_;
      if (!got) {
        --threads_;
        return;
      }
      std::string key = std::move(ready_.front());
      ready_.pop_front();
      auto it = entries_.find(key);
      if (!any_alive(it->second.askers)) {
        // Everyone who asked has given up: nobody would read the answer.
        entries_.erase(it);
        continue;
      }
      lock.unlock();
      run(key);
      lock.lock();
    }
  }

  // The lookup is made of the name in lower case (names are alike in any
  // case, so whichever asker came first does not decide it) with port 0;
  // each asker gets the addresses with its own port.
  void run(const std::string& key) {
    Result<Endpoints> found = lookup_(key, 0);
    std::vector<std::weak_ptr<Asker>> askers;
    {
      std::lock_guard lock(mu_);
      auto it = entries_.find(key);
      askers = std::move(it->second.askers);
      entries_.erase(it);
    }
    for (auto& a : askers) {
      auto asker = a.lock();
      if (!asker) continue;
      Result<Endpoints> answer = found;
      if (answer)
        for (auto& ep : *answer) ep.port(asker->port);
      asker->done.try_send(std::move(answer));
    }
  }

  const BlockingLookup lookup_;
  const std::size_t bound_;
  const std::size_t cap_;
  std::mutex mu_;
  std::condition_variable work_;                // a lookup is ready for an idle thread
  std::condition_variable clock_;               // wake_ moved closer
  std::map<std::string, Entry> entries_;        // by lookup_key()
  std::map<std::uint64_t, std::string> queue_;  // the lookups waiting, by turn
  std::deque<std::string> ready_;               // started, not yet taken by a thread
  std::uint64_t turns_ = 0;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  std::optional<Clock::time_point> wake_;
  bool clock_running_ = false;
};

Asker::~Asker() {
  if (auto owner = pool.lock()) owner->left(key);
}

runtime::Task<Result<Endpoints>> resolve_on_pool(std::shared_ptr<LookupPool> pool, ImmediateLookup immediate,
                                                 std::string host, std::uint16_t port) {
  boost::system::error_code ec;
  auto literal = boost::asio::ip::make_address(host, ec);
  if (!ec) co_return Endpoints{tcp::endpoint(literal, port)};
  if (immediate)
    if (auto known = immediate(host, port)) co_return std::move(*known);
  auto asker = std::make_shared<Asker>(port, pool, lookup_key(host));
  pool->ask(asker);
  auto receive = asker->done.receive();
  auto got = co_await std::move(receive);
  if (!got) co_return fail("name lookup ended");
  co_return std::move(*got);
}

}  // namespace

Result<Endpoints> system_lookup(const std::string& host, std::uint16_t port) { return addresses(host, port, 0); }

std::optional<Endpoints> numeric_address(const std::string& host, std::uint16_t port) {
  auto found = addresses(host, port, AI_NUMERICHOST);
  if (!found || found->empty()) return std::nullopt;
  return std::move(*found);
}

Resolver pooled_resolver(BlockingLookup lookup, LookupOptions options) {
  auto pool = std::make_shared<LookupPool>(std::move(lookup), options.max_threads);
  return [pool, immediate = std::move(options.immediate)](std::string host, std::uint16_t port) {
    return resolve_on_pool(pool, immediate, std::move(host), port);
  };
}

namespace {

// Addresses first (no lookup), then the hosts file (read off this thread;
// a lookup waits for it only while it is being read), then the pool.
runtime::Task<Result<Endpoints>> resolve_system(std::shared_ptr<HostsFile> hosts, Resolver pooled, std::string host,
                                                std::uint16_t port) {
  boost::system::error_code ec;
  auto literal = boost::asio::ip::make_address(host, ec);
  if (!ec) co_return Endpoints{tcp::endpoint(literal, port)};
  if (auto numeric = numeric_address(host, port)) co_return std::move(*numeric);
  auto listing = hosts->lookup(host, port);
  auto listed = co_await std::move(listing);
  // The switch's own answer, "no address" included: such a name never
  // reaches the system's lookup (which may crash on that switch).
  if (listed && listed->empty()) co_return fail("no address");
  if (listed) co_return std::move(*listed);
  auto looking = pooled(std::move(host), port);
  auto found = co_await std::move(looking);
  co_return found;
}

}  // namespace

Resolver system_resolver() {
  // One table for every use, so that all pings share the lookups in flight.
  static const Resolver shared = [] {
    auto hosts = std::make_shared<HostsFile>();
    Resolver pooled = pooled_resolver(system_lookup);
    return Resolver([hosts, pooled](std::string host, std::uint16_t port) {
      return resolve_system(hosts, pooled, std::move(host), port);
    });
  }();
  return shared;
}

}  // namespace platform::net
