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

// Threads for blocking lookups. A lookup that hangs (a resolver that never
// answers) holds its thread until the system gives up, so the pool grows
// with the jobs waiting for a thread, up to a bound, and a thread idle for a
// while ends. Shared by its threads, so it outlives its resolver while a
// lookup still runs.
class LookupThreads : public std::enable_shared_from_this<LookupThreads> {
 public:
  explicit LookupThreads(std::size_t max_threads) : max_(max_threads == 0 ? 1 : max_threads) {}

  // `written_off`: threads held by lookups that nobody waits for any more
  // (a name that hangs until the system gives up). They do not count
  // against the bound, so names asked for later never queue behind them;
  // a hard bound of a few times the bound still holds.
  void post(std::function<void()> job, std::size_t written_off) {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
    const std::size_t bound = std::min(max_ + written_off, max_ * kHardFactor);
    if (jobs_.size() > idle_ && threads_ < bound) {
      try {
        std::thread([self = shared_from_this()] { self->run(); }).detach();
        ++threads_;
        return;
      } catch (const std::system_error&) {
        // No thread now: the job waits for one that is running.
      }
    }
    cv_.notify_one();
  }

 private:
  void run() {
    pthread_setname_np(pthread_self(), "name-lookup");
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      bool got = cv_.wait_for(lock, std::chrono::seconds(30), [this] { return !jobs_.empty(); });
      --idle_;
      if (!got) {
        --threads_;
        return;
      }
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  static constexpr std::size_t kHardFactor = 4;
  const std::size_t max_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
};

using LookupDone = runtime::Channel<Result<Endpoints>>;

// One asker of a lookup: alive while the asking task waits.
struct Asker {
  explicit Asker(std::uint16_t p) : port(p) {}
  std::uint16_t port;  // the asker's own, given to each address found
  LookupDone done{1};
};

// What a lookup is of: the name alone, letters compared without regard to
// case. Its addresses do not depend on the port, so the pings of one name on
// many ports share one lookup (and one thread while it hangs).
std::string lookup_key(const std::string& host) { return platform::text::ascii_lower(host); }

// Lookups queued or in flight, each with its askers.
struct Lookups {
  struct Entry {
    std::vector<std::weak_ptr<Asker>> askers;
    bool started = false;
  };

  Lookups(BlockingLookup l, std::size_t max_threads)
      : lookup(std::move(l)), threads(std::make_shared<LookupThreads>(max_threads)) {}

  BlockingLookup lookup;
  std::shared_ptr<LookupThreads> threads;
  std::mutex mu;
  std::map<std::string, Entry> entries;  // by lookup_key()
};

bool any_alive(const std::vector<std::weak_ptr<Asker>>& askers) {
  for (const auto& a : askers)
    if (!a.expired()) return true;
  return false;
}

// The lookup is made of the name in lower case (names are alike in any case,
// so whichever asker came first does not decide it) with port 0; each asker
// gets the addresses with its own port.
void run_lookup(const std::shared_ptr<Lookups>& lookups, const std::string& key) {
  {
    std::lock_guard lock(lookups->mu);
    auto it = lookups->entries.find(key);
    if (!any_alive(it->second.askers)) {
      // Everyone who asked has given up: nobody would read the answer.
      lookups->entries.erase(it);
      return;
    }
    it->second.started = true;
  }
  Result<Endpoints> found = lookups->lookup(key, 0);
  std::vector<std::weak_ptr<Asker>> askers;
  {
    std::lock_guard lock(lookups->mu);
    auto it = lookups->entries.find(key);
    askers = std::move(it->second.askers);
    lookups->entries.erase(it);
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

void request_lookup(const std::shared_ptr<Lookups>& lookups, const std::string& host,
                    const std::shared_ptr<Asker>& asker) {
  std::string key = lookup_key(host);
  std::size_t written_off = 0;
  {
    std::lock_guard lock(lookups->mu);
    auto [it, fresh] = lookups->entries.try_emplace(key);
    auto& askers = it->second.askers;
    // Askers that gave up leave no trace behind a lookup that hangs.
    std::erase_if(askers, [](const std::weak_ptr<Asker>& a) { return a.expired(); });
    askers.push_back(asker);
    if (!fresh) return;
    for (const auto& [name, entry] : lookups->entries)
      if (entry.started && !any_alive(entry.askers)) ++written_off;
  }
  lookups->threads->post([lookups, key = std::move(key)] { run_lookup(lookups, key); }, written_off);
}

runtime::Task<Result<Endpoints>> resolve_on_pool(std::shared_ptr<Lookups> lookups, ImmediateLookup immediate,
                                                 std::string host, std::uint16_t port) {
  boost::system::error_code ec;
  auto literal = boost::asio::ip::make_address(host, ec);
  if (!ec) co_return Endpoints{tcp::endpoint(literal, port)};
  if (immediate)
    if (auto known = immediate(host, port)) co_return std::move(*known);
  auto asker = std::make_shared<Asker>(port);
  request_lookup(lookups, host, asker);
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
  auto lookups = std::make_shared<Lookups>(std::move(lookup), options.max_threads);
  return [lookups, immediate = std::move(options.immediate)](std::string host, std::uint16_t port) {
    return resolve_on_pool(lookups, immediate, std::move(host), port);
  };
}

Resolver system_resolver() {
  // One table for every use, so that all pings share the lookups in flight.
  static const Resolver shared = [] {
    auto hosts = std::make_shared<HostsFile>();
    LookupOptions options;
    options.immediate = [hosts](const std::string& host, std::uint16_t port) -> std::optional<Endpoints> {
      if (auto numeric = numeric_address(host, port)) return numeric;
      return hosts->lookup(host, port);
    };
    return pooled_resolver(system_lookup, std::move(options));
  }();
  return shared;
}

}  // namespace platform::net
