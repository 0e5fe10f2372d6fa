#include "platform/http/engine.hpp"

#include "platform/error/system_error.hpp"
#include "platform/http/trust_store.hpp"
#include "platform/runtime/huge_pages.hpp"
#include "platform/text/case.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <curl/curl.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <vector>
#include <sstream>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace platform::http::detail {
namespace asio = boost::asio;
namespace {

// Bodies of answers that are not delivered to a sink (error pages, redirects)
// are kept in memory up to this size.
constexpr std::size_t kSideBodyLimit = 1 << 20;

// Room kept for an answer's header fields, so a common answer's list is
// never regrown.
constexpr std::size_t kHeaderFields = 12;

constexpr long kKeptConnections = 128;

bool is_https(std::string_view url) { return platform::text::istarts_with_ascii(url, "https:"); }

bool is_redirect_status(int s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

// Easy handles of finished transfers, reset and kept for the next ones: a
// fresh handle costs allocations (its receive buffer among them) that a
// batch of thousands of small requests would otherwise pay per request.
class SpareHandles {
 public:
  static SpareHandles& get() {
    // Never destroyed, as the engine: transfers may end at process exit.
    static SpareHandles* s = new SpareHandles();
    return *s;
  }
  // A handle keeps its TLS sessions through a reset, and a resumed session
  // skips the check against the roots: handles taken under an earlier
  // system store are not used again once the store was made anew.
  CURL* take() {
    const std::uint64_t store = trust_store_generation();
    std::vector<CURL*> stale;
    CURL* e = nullptr;
    {
      std::lock_guard lock(mu_);
      if (store != store_) {
        stale.swap(spare_);
        store_ = store;
      }
      if (!spare_.empty()) {
        e = spare_.back();
        spare_.pop_back();
      }
    }
    for (CURL* s : stale) curl_easy_cleanup(s);
    if (!e) e = curl_easy_init();
    std::lock_guard lock(mu_);
    taken_under_[e] = store;
    return e;
  }
  // Takes a handle no multi handle holds any longer.
  void give(CURL* e) {
    // A reset keeps a share attached: detached first, so the next request
    // never uses (or outlives) another client's name cache.
    curl_easy_setopt(e, CURLOPT_SHARE, nullptr);
    curl_easy_reset(e);
    {
      std::lock_guard lock(mu_);
      auto taken = taken_under_.extract(e);
      const bool current = !taken.empty() && taken.mapped() == store_;
      if (current && spare_.size() < kKept) {
        spare_.push_back(e);
        return;
      }
    }
    curl_easy_cleanup(e);
  }

 private:
  static constexpr std::size_t kKept = 64;
  std::mutex mu_;
  std::vector<CURL*> spare_;
  std::uint64_t store_ = 0;                               // the store the spare handles were taken under
  std::unordered_map<CURL*, std::uint64_t> taken_under_;  // handles at work
};

struct Transfer {
  Exchange ex;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  curl_slist* connect_to = nullptr;
  curl_slist* resolve = nullptr;
  std::string ca_blob;
  char errbuf[CURL_ERROR_SIZE] = {};

  Response resp;
  enum class Mode { undecided, sink, memory } mode = Mode::undecided;
  std::size_t memory_cap = 0;
  bool cap_is_error = false;
  std::optional<Error> write_error;

  // Upload position.
  std::size_t seg = 0;
  std::uint64_t seg_off = 0;
  std::FILE* file = nullptr;
  std::optional<Error> read_error;

  // The stall guard: when the last byte came or went, and how many had.
  std::chrono::steady_clock::time_point last_byte;
  curl_off_t moved = 0;
  bool stalled = false;

  // Whether any byte of an answer came, and whether the request was sent
  // again once already.
  bool answered = false;
  bool sent_again = false;

  // Posts the result to the awaiting coroutine's executor.
  std::function<void(Result<Response>)> done;
  // Set by the engine while the transfer runs, cleared when it finishes.
  std::shared_ptr<Transfer> self;

  ~Transfer() {
    if (file) std::fclose(file);
    if (easy) SpareHandles::get().give(easy);
    curl_slist_free_all(header_list);
    curl_slist_free_all(connect_to);
    curl_slist_free_all(resolve);
  }

  void decide_mode() {
    if (mode != Mode::undecided) return;
    int s = resp.status;
    if (ex.sink && s >= 200 && s < 300) {
      mode = Mode::sink;
      return;
    }
    mode = Mode::memory;
    if (ex.sink || is_redirect_status(s)) {
      memory_cap = kSideBodyLimit;
      cap_is_error = false;
    } else {
      memory_cap = ex.memory_limit;
      cap_is_error = true;
    }
  }
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

size_t on_header(char* data, size_t size, size_t n, void* ud) {
  auto* t = static_cast<Transfer*>(ud);
  t->last_byte = std::chrono::steady_clock::now();
  t->answered = true;
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    // A new answer (after a 1xx one, for instance) starts over, with room
    // for the fields a server commonly sends.
    t->resp.headers = Headers();
    t->resp.headers.reserve(kHeaderFields);
    t->mode = Transfer::Mode::undecided;
    auto sp = line.find(' ');
    t->resp.status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    return size * n;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    t->resp.headers.add(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  return size * n;
}

size_t on_write(char* data, size_t size, size_t n, void* ud) {
  auto* t = static_cast<Transfer*>(ud);
  std::string_view chunk(data, size * n);
  t->answered = true;
  t->decide_mode();
  if (t->mode == Transfer::Mode::sink) {
    if (auto r = t->ex.sink(chunk); !r) {
      t->write_error = r.error();
      return CURL_WRITEFUNC_ERROR;
    }
    return chunk.size();
  }
  if (t->memory_cap && t->resp.body.size() + chunk.size() > t->memory_cap) {
    if (t->cap_is_error) {
      t->write_error = Error("response body is larger than " + std::to_string(t->memory_cap) + " bytes");
      return CURL_WRITEFUNC_ERROR;
    }
    t->resp.body.append(chunk.substr(0, t->memory_cap - t->resp.body.size()));
    return chunk.size();
  }
  t->resp.body.append(chunk);
  return chunk.size();
}

size_t on_read(char* buf, size_t size, size_t n, void* ud) {
  auto* t = static_cast<Transfer*>(ud);
  const auto& segs = t->ex.body->segments;
  size_t room = size * n, out = 0;
  while (out < room && t->seg < segs.size()) {
    const auto& s = segs[t->seg];
    if (!s.file) {
      size_t take = std::min<std::uint64_t>(room - out, s.bytes.size() - t->seg_off);
      std::memcpy(buf + out, s.bytes.data() + t->seg_off, take);
      out += take;
      t->seg_off += take;
      if (t->seg_off == s.bytes.size()) ++t->seg, t->seg_off = 0;
      continue;
    }
    if (!t->file) {
      t->file = std::fopen(s.file->c_str(), "rb");
      if (!t->file || (t->seg_off && std::fseek(t->file, static_cast<long>(t->seg_off), SEEK_SET) != 0)) {
        t->read_error = Error(errno_message("cannot read " + s.file->string(), errno));
        return CURL_READFUNC_ABORT;
      }
    }
    size_t want = std::min<std::uint64_t>(room - out, s.file_size - t->seg_off);
    size_t got = want ? std::fread(buf + out, 1, want, t->file) : 0;
    if (got < want) {
      t->read_error = Error("cannot read " + s.file->string() + ": file changed while uploading");
      return CURL_READFUNC_ABORT;
    }
    out += got;
    t->seg_off += got;
    if (t->seg_off == s.file_size) {
      // A file that grew since its length was announced would be sent cut
      // short; that is a failed upload too.
      if (std::fgetc(t->file) != EOF) {
        t->read_error = Error("cannot read " + s.file->string() + ": file changed while uploading");
        return CURL_READFUNC_ABORT;
      }
      std::fclose(t->file);
      t->file = nullptr;
      ++t->seg, t->seg_off = 0;
    }
  }
  return out;
}

int on_seek(void* ud, curl_off_t offset, int origin) {
  auto* t = static_cast<Transfer*>(ud);
  if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
  if (t->file) std::fclose(t->file), t->file = nullptr;
  std::uint64_t left = static_cast<std::uint64_t>(offset);
  t->seg = 0;
  const auto& segs = t->ex.body->segments;
  while (t->seg < segs.size()) {
    std::uint64_t len = segs[t->seg].file ? segs[t->seg].file_size : segs[t->seg].bytes.size();
    if (left < len) break;
    left -= len;
    ++t->seg;
  }
  t->seg_off = left;
  return CURL_SEEKFUNC_OK;
}

// The stall guard, called by curl at least once a second while a transfer
// runs: every byte received or sent resets the clock, and a transfer with
// none for its stall limit gives up. A trickle is never a stall. The clock
// runs once the request is on its way: until then (a transfer waiting for
// a connection, a TCP or TLS set-up) the connect time-out is the guard.
int on_progress(void* ud, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto* t = static_cast<Transfer*>(ud);
  const auto now = std::chrono::steady_clock::now();
  curl_off_t connected = 0;
  if (received + sent == 0 &&
      (curl_easy_getinfo(t->easy, CURLINFO_PRETRANSFER_TIME_T, &connected) != CURLE_OK || connected == 0)) {
    t->last_byte = now;
    return 0;
  }
  if (received + sent != t->moved) {
    t->moved = received + sent;
    t->last_byte = now;
    return 0;
  }
  if (now - t->last_byte < t->ex.stall_timeout) return 0;
  t->stalled = true;
  return 1;
}

ErrorKind kind_of(CURLcode c) {
  switch (c) {
    case CURLE_OPERATION_TIMEDOUT: return ErrorKind::timeout;
    case CURLE_COULDNT_RESOLVE_HOST: return ErrorKind::resolve;
    case CURLE_COULDNT_CONNECT: return ErrorKind::connect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return ErrorKind::tls;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return ErrorKind::invalid_request;
    default: return ErrorKind::transport;
  }
}

Error request_error(const std::string& url, ErrorKind kind, Error why) {
  return Error("request to " + url + " failed", std::move(why)).with_detail(RequestError{kind, url});
}

Error request_error(const std::string& url, ErrorKind kind, std::string what) {
  return request_error(url, kind, Error(std::move(what)));
}

// Why curl gave up on a transfer, most general first: the text of its code,
// the transfer's own error buffer (the certificate problem, the address and
// port it tried) and, for a refused or unreachable peer, the system's error
// of the last connection attempt. A level whose text the next one already
// holds is left out; the deepest cause is the most telling one.
Error transfer_failure(CURL* easy, CURLcode code, const char* errbuf) {
  std::string buffer = errbuf;
  std::vector<std::string> levels{curl_easy_strerror(code)};
  while (!buffer.empty() && (buffer.back() == '\n' || buffer.back() == '\r')) buffer.pop_back();
  if (!buffer.empty() && buffer != levels.front()) {
    if (buffer.find(levels.front()) != std::string::npos) levels.clear();
    levels.push_back(std::move(buffer));
  }
  long os_errno = 0;
  if (code == CURLE_COULDNT_CONNECT && curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno) == CURLE_OK &&
      os_errno != 0) {
    std::string system = std::generic_category().message(static_cast<int>(os_errno));
    if (levels.back().find(system) == std::string::npos) levels.push_back(std::move(system));
  }
  Error out(std::move(levels.back()));
  for (auto it = levels.rbegin() + 1; it != levels.rend(); ++it) out = Error(std::move(*it), std::move(out));
  return out;
}

bool idempotent(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "PUT" || method == "DELETE" || method == "OPTIONS" ||
         method == "TRACE";
}

// Whether a failed request is one the server never acted on, so that sending
// it again (once) is safe, as browsers do: not a byte of the answer came,
// the failure is of the connection (an HTTP/2 connection going away under a
// new stream, a kept connection the server closed as the request went out),
// and either nothing of the request went out or the request may be repeated
// by its method's meaning and went out on a connection made before it.
bool never_acted_on(const Transfer& t, CURLcode code) {
  if (t.sent_again || t.answered || t.write_error || t.read_error || t.stalled) return false;
  switch (code) {
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: break;
    default: return false;
  }
  long header_bytes = 0, request_bytes = 0, new_connections = 0;
  if (curl_easy_getinfo(t.easy, CURLINFO_HEADER_SIZE, &header_bytes) != CURLE_OK || header_bytes != 0) return false;
  if (curl_easy_getinfo(t.easy, CURLINFO_REQUEST_SIZE, &request_bytes) == CURLE_OK && request_bytes == 0) return true;
  return idempotent(t.ex.method) && curl_easy_getinfo(t.easy, CURLINFO_NUM_CONNECTS, &new_connections) == CURLE_OK &&
         new_connections == 0;
}

// Configures a transfer's easy handle from its exchange (below).
Result<void> setup(Transfer& t);

class Engine {
 public:
  // The engine a new transfer runs on: the one with fewer transfers. Up to
  // three engines (each its own thread, multi handle and connection pool)
  // where the machine has the processors for them, so that writing and
  // hashing bodies as they arrive never saturates one thread; the next one
  // starts only when every running one has several transfers at once, so a
  // Play that asks one thing at a time runs one engine thread. Transfers
  // with a private DNS cache all run on the first: the cache has no locks.
  static Engine& pick(const Transfer& t) {
    // Never destroyed: transfers may still be running at process exit.
    static std::atomic<Engine*> engines[kEngines] = {};
    static std::atomic<std::size_t> count{0};
    static std::mutex starting;
    static const std::size_t most = [] {
      const unsigned cpus = std::thread::hardware_concurrency();
      return cpus >= 6 ? kEngines : cpus >= 4 ? std::size_t{2} : std::size_t{1};
    }();
    std::size_t n = count.load(std::memory_order_acquire);
    if (n == 0) n = start_engine(engines, count, starting, 1);
    if (t.ex.dns_share) return *engines[0].load(std::memory_order_acquire);
    Engine* best = engines[0].load(std::memory_order_acquire);
    for (std::size_t i = 1; i < n; ++i) {
      Engine* e = engines[i].load(std::memory_order_acquire);
      if (e->load_.load(std::memory_order_relaxed) < best->load_.load(std::memory_order_relaxed)) best = e;
    }
    if (n < most && best->load_.load(std::memory_order_relaxed) >= kBusy) {
      start_engine(engines, count, starting, n + 1);
      if (Engine* fresh = engines[n].load(std::memory_order_acquire)) return *fresh;
    }
    return *best;
  }

  void start(std::shared_ptr<Transfer> t) {
    load_.fetch_add(1, std::memory_order_relaxed);
    bool wake = false;
    {
      std::lock_guard lock(mu_);
      pending_.push_back(std::move(t));
      // A busy engine looks at the queue before it waits again; only a
      // waiting one needs the wake-up, and only once.
      wake = idle_;
      idle_ = false;
    }
    if (wake) wake_up();
  }

 private:
  static constexpr std::size_t kEngines = 3;
  // Transfers at once on every running engine before the next one starts.
  static constexpr std::size_t kBusy = 3;

  // Starts engines until `want` run; answers how many run.
  static std::size_t start_engine(std::atomic<Engine*> (&engines)[kEngines], std::atomic<std::size_t>& count,
                                  std::mutex& starting, std::size_t want) {
    std::lock_guard hold(starting);
    std::size_t n = count.load(std::memory_order_relaxed);
    for (; n < want && n < kEngines; ++n) engines[n].store(new Engine(n), std::memory_order_release);
    count.store(n, std::memory_order_release);
    return n;
  }

  explicit Engine(std::size_t index) {
    static std::once_flag global;
    std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = make_multi();
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::thread([this, index] {
      static constexpr const char* kNames[kEngines] = {"http-engine", "http-engine-2", "http-engine-3"};
      pthread_setname_np(pthread_self(), kNames[index]);
      platform::runtime::heap_prefers_huge_pages();
      run();
    }).detach();
  }

  static CURLM* make_multi() {
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    // Idle connections kept for reuse. By itself libcurl keeps four per
    // running transfer, so whenever a batch's running count dips it closes
    // connections it opens again a moment later (a new TCP and TLS set-up
    // each time over HTTP/1.1). This is above the most transfers one batch
    // runs at once (64), with room for other clients beside it.
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kKeptConnections);
    return multi;
  }

  // The kept connections were verified against the system store of their
  // time, and libcurl would reuse one (or add a stream to it) without a new
  // check. Once the store was made again, no transfer uses them: while
  // transfers of the old pool still run, new ones open connections of their
  // own and close them after; once none runs, the multi handle and its whole
  // pool are replaced. A store that changes while no transfer runs is
  // followed before the next transfer starts.
  void follow_trust_store() {
    const std::uint64_t store = trust_store_generation();
    // 0: no store made yet, so no connection verified against one.
    if (store != 0 && store != pool_store_) retiring_ = true;
    if (!retiring_ || attached_ != 0) return;
    {
      std::lock_guard lock(mu_);  // curl_multi_wakeup's callers read multi_
      curl_multi_cleanup(multi_);
      multi_ = make_multi();
    }
    // Connections made from here on are verified against this store or a
    // later one.
    if (store != 0) pool_store_ = store;
    retiring_ = false;
  }

  // The engine's own thread: waits on every transfer's sockets at once with
  // curl's poll and never runs anything but transfer callbacks.
  void run() {
    for (;;) {
      std::vector<std::shared_ptr<Transfer>> fresh;
      {
        std::lock_guard lock(mu_);
        fresh.swap(pending_);
      }
      if (!fresh.empty()) follow_trust_store();
      for (auto& t : fresh) {
        // The easy handle is set up here, on the thread that later resets
        // it: libcurl copies every text option, and those copies are then
        // made and freed by one thread, never freed across threads' heaps.
        if (auto r = setup(*t); !r) {
          complete(t, std::unexpected(request_error(t->ex.url, ErrorKind::invalid_request, r.error().message())));
          continue;
        }
        // The running transfer owns itself until it is finished; its easy
        // handle leads back to it.
        curl_easy_setopt(t->easy, CURLOPT_PRIVATE, t.get());
        if (retiring_) {
          curl_easy_setopt(t->easy, CURLOPT_FRESH_CONNECT, 1L);
          curl_easy_setopt(t->easy, CURLOPT_FORBID_REUSE, 1L);
        }
        if (curl_multi_add_handle(multi_, t->easy) != CURLM_OK) {
          complete(t, std::unexpected(request_error(t->ex.url, ErrorKind::transport, "cannot start transfer")));
          continue;
        }
        ++attached_;
        Transfer* running = t.get();
        running->self = std::move(t);
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      drain();
      deliver();
      {
        std::lock_guard lock(mu_);
        if (!pending_.empty()) continue;
        idle_ = true;
      }
      wait();
      std::lock_guard lock(mu_);
      idle_ = false;
    }
  }

  // Waits for socket activity or a wake-up. The wake-up is an eventfd
  // waited on beside the transfers' sockets: a write to it costs the waker
  // less than libcurl's own wake-up (a send on a socket pair), and one read
  // takes it back.
  void wait() {
    if (wake_fd_ < 0) {
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
      return;
    }
    curl_waitfd extra{wake_fd_, CURL_WAIT_POLLIN, 0};
    curl_multi_poll(multi_, &extra, 1, 1000, nullptr);
    if (extra.revents & CURL_WAIT_POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] auto got = ::read(wake_fd_, &count, sizeof count);
    }
  }

  void wake_up() {
    if (wake_fd_ < 0) {
      std::lock_guard lock(mu_);
      curl_multi_wakeup(multi_);
      return;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto put = ::write(wake_fd_, &one, sizeof one);
  }

  // Hands the results of a pass to the runtime. One runtime job takes every
  // result queued by the time it runs and resumes each awaiting task; while
  // such a job is already on its way, later results only join the queue. So
  // the engine posts to the runtime (whose queue lock the workers contend
  // for) once per batch, not once per finished transfer.
  void deliver() {
    if (finished_.empty()) return;
    bool post = false;
    {
      std::lock_guard lock(out_mu_);
      for (auto& f : finished_) out_.push_back(std::move(f));
      post = !delivery_pending_;
      delivery_pending_ = true;
    }
    finished_.clear();
    if (post) asio::post(runtime::io(), [this] { run_delivery(); });
  }

  // On a runtime worker.
  void run_delivery() {
    std::vector<Finished> batch;
    {
      std::lock_guard lock(out_mu_);
      batch.swap(out_);
      delivery_pending_ = false;
    }
    for (auto& f : batch) f.done(std::move(f.result));
  }

  void drain() {
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
      if (m->msg != CURLMSG_DONE) continue;
      CURL* easy = m->easy_handle;
      CURLcode code = m->data.result;
      curl_multi_remove_handle(multi_, easy);
      --attached_;
      Transfer* running = nullptr;
      if (curl_easy_getinfo(easy, CURLINFO_PRIVATE, &running) != CURLE_OK || !running || !running->self) continue;
      auto t = std::move(running->self);
      finish(t, code);
    }
  }

  // Sends a request the server never acted on again, on a new connection:
  // the one it went out on is going away. False when it cannot start.
  bool send_again(const std::shared_ptr<Transfer>& t) {
    t->sent_again = true;
    t->resp = Response();
    t->mode = Transfer::Mode::undecided;
    t->seg = 0;
    t->seg_off = 0;
    if (t->file) std::fclose(t->file), t->file = nullptr;
    t->moved = 0;
    t->last_byte = std::chrono::steady_clock::now();
    t->errbuf[0] = 0;
    curl_easy_setopt(t->easy, CURLOPT_FRESH_CONNECT, 1L);
    if (curl_multi_add_handle(multi_, t->easy) != CURLM_OK) return false;
    ++attached_;
    t->self = t;
    return true;
  }

  void finish(const std::shared_ptr<Transfer>& t, CURLcode code) {
    const std::string& url = t->ex.url;
    if (code != CURLE_OK && never_acted_on(*t, code) && send_again(t)) return;
    if (code == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      t->resp.status = static_cast<int>(status);
      t->resp.url = url;
      complete(t, std::move(t->resp));
      return;
    }
    if (t->write_error) {
      complete(t, std::unexpected(t->write_error->context("request to " + url + " failed")
                                      .with_detail(RequestError{ErrorKind::sink, url})));
      return;
    }
    if (t->read_error) {
      complete(t, std::unexpected(t->read_error->context("request to " + url + " failed")
                                      .with_detail(RequestError{ErrorKind::invalid_request, url})));
      return;
    }
    if (t->stalled) {
      complete(t, std::unexpected(request_error(url, ErrorKind::stalled,
                                                "the server stalled: no data arrived for " +
                                                    std::to_string(t->ex.stall_timeout.count()) + " seconds")));
      return;
    }
    // libcurl takes no header line past CURL_MAX_HTTP_HEADER and reports
    // that as a lack of memory: in a redirect's answer (a Location of a
    // megabyte) it is a refusal of that redirect, as a long Location is.
    if (code == CURLE_OUT_OF_MEMORY && t->resp.status >= 300 && t->resp.status <= 399) {
      complete(t, std::unexpected(Error("redirect from " + url + " refused: a header of its answer is longer than " +
                                        std::to_string(CURL_MAX_HTTP_HEADER) + " bytes")
                                      .with_detail(RequestError{ErrorKind::bad_redirect, url})));
      return;
    }
    complete(t, std::unexpected(request_error(url, kind_of(code), transfer_failure(t->easy, code, t->errbuf))));
  }

  // Queues a transfer's result for the next delivery. The transfer itself
  // stays with the engine, so its easy handle is cleaned up on this thread.
  void complete(const std::shared_ptr<Transfer>& t, Result<Response> r) {
    load_.fetch_sub(1, std::memory_order_relaxed);
    finished_.push_back(Finished{std::move(t->done), std::move(r)});
  }

  struct Finished {
    std::function<void(Result<Response>)> done;
    Result<Response> result;
  };

  CURLM* multi_ = nullptr;    // replaced on the engine thread only, under mu_
  std::size_t attached_ = 0;  // easy handles in multi_ (engine thread only)
  // The generation of the system store the pool's connections were verified
  // against (the first store is 1), and whether the pool is to be replaced.
  std::uint64_t pool_store_ = 1;
  bool retiring_ = false;
  std::atomic<std::size_t> load_{0};  // transfers started and not yet complete
  std::mutex mu_;
  bool idle_ = false;  // waiting in curl_multi_poll, or about to
  int wake_fd_ = -1;   // the wake-up eventfd; none: libcurl's own wake-up
  std::vector<std::shared_ptr<Transfer>> pending_;
  std::vector<Finished> finished_;  // engine thread only
  std::mutex out_mu_;               // guards out_ and delivery_pending_
  std::vector<Finished> out_;
  bool delivery_pending_ = false;
};

const std::string& system_ca_file() {
  static const std::string path = default_ca_location(CURLINFO_CAINFO);
  return path;
}

Result<void> setup(Transfer& t) {
  const Exchange& ex = t.ex;
  CURL* e = t.easy = SpareHandles::get().take();
  if (!e) return fail("out of memory");
  // The one place an address reaches libcurl: Client hands it the URL
  // parser's serialisation, which holds no dot segment, and it is sent as
  // it stands.
  curl_easy_setopt(e, CURLOPT_URL, ex.url.c_str());
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // A body for a sink (a file, mostly large) is read in large pieces, for
  // fewer callbacks. An answer kept in memory (documents, service answers)
  // is read at most 64 KiB at a time, no more than a loopback segment: a
  // larger read drains a kept-alive connection so that the kernel delays
  // its acknowledgement, and a server holding back the end of the answer
  // until then stalls it for 40 ms.
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, ex.sink ? 256L * 1024 : 64L * 1024);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  // Transfers started together wait for the first TLS connection to a host
  // to learn whether it multiplexes, rather than each opening one of its
  // own. Plain http never multiplexes here, and libcurl would only learn so
  // from the first answer's headers: every other transfer to that host
  // would wait for the first server reply, however slow.
  curl_easy_setopt(e, CURLOPT_PIPEWAIT, ex.url.starts_with("https:") ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_write);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  if (ex.total_timeout.count() > 0)
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(ex.total_timeout.count()));
  if (ex.connect_timeout.count() > 0)
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ex.connect_timeout.count()));
  if (ex.stall_timeout.count() > 0) {
    t.last_byte = std::chrono::steady_clock::now();
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  }
  if (!ex.user_agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, ex.user_agent.c_str());
  if (ex.decompress) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  if (ex.ca_bundle) {
    // The test hook's bundle, parsed per connection; it is part of what
    // libcurl matches a kept connection by, so a connection checked against
    // it never serves a client without it.
    curl_blob blob{const_cast<char*>(ex.ca_bundle->data()), ex.ca_bundle->size(), CURL_BLOB_COPY};
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
  } else if (is_https(ex.url)) {
    // The system's roots, loaded once for the whole process.
    if (void* store = system_trust_store()) use_trust_store(e, store);
  }
  for (const auto& c : ex.connect_to) t.connect_to = curl_slist_append(t.connect_to, c.c_str());
  if (t.connect_to) curl_easy_setopt(e, CURLOPT_CONNECT_TO, t.connect_to);
  for (const auto& r : ex.resolve) t.resolve = curl_slist_append(t.resolve, r.c_str());
  if (t.resolve) curl_easy_setopt(e, CURLOPT_RESOLVE, t.resolve);
  if (ex.dns_share) curl_easy_setopt(e, CURLOPT_SHARE, static_cast<CURLSH*>(ex.dns_share.get()));

  auto add_header = [&](const std::string& name, const std::string& value) {
    // curl drops "Name:" lines, so an empty value is written "Name;".
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    t.header_list = curl_slist_append(t.header_list, line.c_str());
  };
  for (const auto& [k, v] : ex.headers.fields()) add_header(k, v);
  // Never wait for "100 Continue" before sending a body.
  t.header_list = curl_slist_append(t.header_list, "Expect:");

  const std::string& m = ex.method;
  if (ex.body) {
    if (!ex.headers.contains("Content-Type")) {
      if (!ex.body->content_type.empty())
        add_header("Content-Type", ex.body->content_type);
      else
        t.header_list = curl_slist_append(t.header_list, "Content-Type:");
    }
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ex.body->size()));
    curl_easy_setopt(e, CURLOPT_READFUNCTION, &on_read);
    curl_easy_setopt(e, CURLOPT_READDATA, &t);
    curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &on_seek);
    curl_easy_setopt(e, CURLOPT_SEEKDATA, &t);
    if (m != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else if (m == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (m == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list);
  return {};
}

}  // namespace

Result<std::shared_ptr<void>> make_dns_share() {
  CURLSH* sh = curl_share_init();
  if (!sh) return fail("out of memory");
  // Every user of the share runs on the engine thread, so it needs no locks.
  if (curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK) {
    curl_share_cleanup(sh);
    return fail("cannot make a DNS cache");
  }
  return std::shared_ptr<void>(sh, [](void* p) { curl_share_cleanup(static_cast<CURLSH*>(p)); });
}

Result<std::string> ca_bundle_with(const std::string& extra_pem) {
  std::string out;
  const std::string& path = system_ca_file();
  if (!path.empty()) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    if (!out.empty() && out.back() != '\n') out += '\n';
  }
  if (extra_pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
    return fail("extra CA is not a PEM certificate");
  out += extra_pem;
  return out;
}

namespace {

// Hands the transfer to the engine; the result is posted to the executor of
// the awaiting coroutine.
struct StartTransfer {
  std::shared_ptr<Transfer> t;

  template <class Handler>
  void operator()(Handler handler) {
    auto ex = asio::get_associated_executor(handler, runtime::io().get_executor());
    auto h = std::make_shared<Handler>(std::move(handler));
    t->done = [ex, h](Result<Response> r) {
      asio::defer(ex, [h, r = std::move(r)]() mutable { std::move (*h)(std::move(r)); });
    };
    // From here on only the engine holds the transfer, so the easy handle is
    // always cleaned up on the engine's thread.
    Engine& engine = Engine::pick(*t);
    engine.start(std::move(t));
  }
};

auto start_transfer(std::shared_ptr<Transfer> t) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(Result<Response>)>(StartTransfer{std::move(t)},
                                                                                     asio::use_awaitable);
}

}  // namespace

runtime::Task<Result<Response>> perform(Exchange ex) {
  auto t = std::make_shared<Transfer>();
  t->ex = std::move(ex);
  Result<Response> result = co_await start_transfer(std::move(t));
  co_return result;
}

}  // namespace platform::http::detail
