#include "host/status_ping.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

#include "platform/json/codec.hpp"
#include "platform/net/connect_race.hpp"
#include "platform/runtime/semaphore.hpp"

template <>
struct platform::json::Record<tarnavel::host::PlayerSampleEntry> {
  using T = tarnavel::host::PlayerSampleEntry;
  static constexpr std::string_view name = "PlayerSampleEntry";
  static constexpr auto fields = std::tuple{field("name", &T::name), field("id", &T::id)};
};
TARNAVEL_JSON_RECORD_CODEC(tarnavel::host::PlayerSampleEntry)
TARNAVEL_JSON_RECORD_SHAPE(tarnavel::host::PlayerSampleEntry)

template <>
struct platform::json::Record<tarnavel::host::ServerStatus> {
  using T = tarnavel::host::ServerStatus;
  static constexpr std::string_view name = "ServerStatus";
  static constexpr auto fields = std::tuple{
      field("online", &T::online), field("players", &T::players), field("maxPlayers", &T::max_players),
      field("motd", &T::motd),     field("pingMs", &T::ping_ms),  field("playerSample", &T::player_sample),
  };
};
TARNAVEL_JSON_RECORD_CODEC(tarnavel::host::ServerStatus)
TARNAVEL_JSON_RECORD_SHAPE(tarnavel::host::ServerStatus)

namespace tarnavel::host {

namespace asio = boost::asio;
namespace json = platform::json;
namespace net = platform::net;
using asio::ip::tcp;
using platform::fail;
using platform::Result;
using platform::runtime::Task;

std::string serialize_server_status(const ServerStatus& status) { return json::encode(status); }

// ---- wire format ---------------------------------------------------------

void write_varint(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (;;) {
    std::uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    out.push_back(byte);
    if (value == 0) return;
  }
}

Result<std::int32_t> decode_varint(std::span<const std::uint8_t> bytes, std::size_t& cursor) {
  std::uint32_t value = 0;
  for (int i = 0; i < 5; ++i) {
    if (cursor >= bytes.size()) return fail("varint eof");
    std::uint8_t byte = bytes[cursor++];
    if (i < 4) {
      value |= std::uint32_t(byte & 0x7F) << (7 * i);
    } else {
      // The fifth byte's bits beyond bit 31 fall off.
      value |= std::uint32_t(byte) << 28;
      if (byte & 0x80) return fail("varint too big");
      break;
    }
    if (!(byte & 0x80)) break;
  }
  return static_cast<std::int32_t>(value);
}

std::vector<std::uint8_t> status_request(std::string_view address, std::uint16_t port) {
  std::vector<std::uint8_t> packet;
  packet.push_back(0x00);
  write_varint(packet, kProtocolVersion);
  write_varint(packet, static_cast<std::uint32_t>(address.size()));
  packet.insert(packet.end(), address.begin(), address.end());
  packet.push_back(static_cast<std::uint8_t>(port >> 8));
  packet.push_back(static_cast<std::uint8_t>(port & 0xFF));
  packet.push_back(0x01);  // next state: status

  std::vector<std::uint8_t> out;
  write_varint(out, static_cast<std::uint32_t>(packet.size()));
  out.insert(out.end(), packet.begin(), packet.end());
  out.push_back(0x01);  // status request: length 1, packet id 0
  out.push_back(0x00);
  return out;
}

std::vector<std::uint8_t> ping_request(std::uint64_t millis) {
  std::vector<std::uint8_t> out{0x09, 0x01};
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(millis >> shift));
  return out;
}

namespace {

// Lengths travel as signed 32-bit values; a negative one becomes a huge size.
std::uint64_t sign_extended(std::int32_t v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)); }

}  // namespace

Result<StatusDocument> status_from_frame(std::span<const std::uint8_t> frame) {
  std::size_t cursor = 0;
  auto id = decode_varint(frame, cursor);
  if (!id) return fail(id.error());
  auto length = decode_varint(frame, cursor);
  if (!length) return fail(length.error());
  std::uint64_t size = sign_extended(*length);
  if (size > std::numeric_limits<std::uint64_t>::max() - cursor) return fail("bad status json length");
  if (cursor + size > frame.size()) return fail("truncated status json");
  std::string_view text(reinterpret_cast<const char*>(frame.data()) + cursor, static_cast<std::size_t>(size));
  return status_document(text);
}

ServerStatus status_record(StatusDocument doc, std::uint32_t ping_ms) {
  ServerStatus s;
  s.online = true;
  s.ping_ms = ping_ms;
  s.players = doc.players;
  s.max_players = doc.max_players;
  s.motd = std::move(doc.motd);
  s.player_sample = std::move(doc.player_sample);
  return s;
}

// ---- the reply side ------------------------------------------------------

Task<Result<std::size_t>> MemorySource::read_some(std::span<std::uint8_t> into, Clock::time_point) {
  if (offset_ >= bytes_.size()) co_return fail("end of stream");
  std::size_t n = std::min(into.size(), bytes_.size() - offset_);
  std::memcpy(into.data(), bytes_.data() + offset_, n);
  offset_ += n;
  co_return n;
}

Task<Result<std::int32_t>> read_varint(std::reference_wrapper<ByteSource> source, Clock::duration per_byte) {
  std::uint8_t bytes[5];
  std::size_t n = 0;
  for (;;) {
    auto read = source.get().read_some(std::span<std::uint8_t>(bytes + n, 1), Clock::now() + per_byte);
    auto got = co_await std::move(read);
    if (!got) co_return fail(got.error());
    if (!(bytes[n++] & 0x80)) break;
    if (n == 5) co_return fail("varint too big");
  }
  std::size_t cursor = 0;
  co_return decode_varint(std::span<const std::uint8_t>(bytes, n), cursor);
}

namespace {

// One frame: its length, checked against the limit, then exactly that many
// bytes under one limit. The buffer grows with the bytes that arrive, so a
// peer announcing a large frame and sending nothing holds no memory.
Task<Result<std::vector<std::uint8_t>>> read_frame(std::reference_wrapper<ByteSource> source, ReadLimits limits,
                                                   std::string what) {
  auto read_length = read_varint(source, limits.per_byte);
  auto length = co_await std::move(read_length);
  if (!length) co_return fail(length.error());
  std::uint64_t size = sign_extended(*length);
  if (size > kMaxFrameSize) co_return fail(what + " packet too large: " + std::to_string(size));

  constexpr std::size_t kChunk = 64 * 1024;
  const Clock::time_point deadline = Clock::now() + limits.per_body;
  std::vector<std::uint8_t> body;
  while (body.size() < size) {
    std::size_t old = body.size();
    std::size_t want = std::min<std::size_t>(size - old, kChunk);
    body.resize(old + want);
    auto read = source.get().read_some(std::span<std::uint8_t>(body.data() + old, want), deadline);
    auto got = co_await std::move(read);
    if (!got) co_return fail(got.error());
    body.resize(old + *got);
  }
  co_return body;
}

}  // namespace

Task<Result<StatusDocument>> read_status(std::reference_wrapper<ByteSource> source, ReadLimits limits) {
  auto read = read_frame(source, limits, "status");
  auto frame = co_await std::move(read);
  if (!frame) co_return fail(frame.error());
  co_return status_from_frame(*frame);
}

Task<Result<void>> read_pong(std::reference_wrapper<ByteSource> source, ReadLimits limits) {
  auto read = read_frame(source, limits, "pong");
  auto frame = co_await std::move(read);
  if (!frame) co_return fail(frame.error());
  co_return Result<void>{};
}

// ---- the exchange --------------------------------------------------------

namespace {

// One timer watches a whole exchange, one step at a time. A step (the
// connect, each receive of a frame's length or body) arms the watch with
// its deadline when it starts and disarms it when it ends; when the
// deadline of the step under way passes, its pending operation is cancelled
// and the step reports that it timed out. A step that ended is never failed
// by its timer, even when the timer's wake-up was already queued behind
// other work of the thread: it finds the watch disarmed, or armed for a
// later step with a deadline ahead. A deadline beyond the timer's needs no
// new timer wait: the timer ends early, finds the deadline ahead and waits
// on. So an exchange that meets its limits sets one timer and cancels it
// once, and no wait ever throws.
class Watch {
 public:
  explicit Watch(tcp::socket& socket) : state_(std::make_shared<State>(socket)) {}
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  ~Watch() {
    state_->socket = nullptr;
    state_->timer.cancel();
  }

  // Starts a step that must end by `deadline`.
  void arm(Clock::time_point deadline) {
    State& s = *state_;
    s.deadline = deadline;
    s.expired = false;
    if (s.pending && s.timer.expiry() <= deadline) return;
    s.timer.expires_at(deadline);  // a pending wait ends as aborted and is ignored
    wait(state_);
  }

  // Ends the step under way: its deadline no longer applies.
  void disarm() {
    state_->deadline = kNone;
    state_->expired = false;
  }

  // Whether the step under way passed its deadline (and was cancelled).
  bool timed_out() const { return state_->expired; }

  // Ends the operation started after the last arm() when its deadline passes
  // (the socket's are cancelled; this ends whatever is bound to it).
  asio::cancellation_slot slot() { return state_->signal.slot(); }

  // Detaches what slot() was bound to, once it has ended.
  void release_slot() { state_->signal.slot().clear(); }

 private:
  static constexpr Clock::time_point kNone = Clock::time_point::max();

  struct State {
    explicit State(tcp::socket& s) : socket(&s), timer(s.get_executor()) {}
    tcp::socket* socket;
    asio::steady_timer timer;
    asio::cancellation_signal signal;
    Clock::time_point deadline = kNone;
    std::uint64_t generation = 0;
    bool pending = false;
    bool expired = false;
  };

  static void wait(const std::shared_ptr<State>& state) {
    const std::uint64_t generation = ++state->generation;
    state->pending = true;
    state->timer.async_wait([state, generation](boost::system::error_code) {
      State& s = *state;
      if (generation != s.generation || !s.socket) return;  // replaced, or the exchange is over
      s.pending = false;
      if (s.deadline == kNone) return;  // no step under way; the next one arms the timer
      if (Clock::now() < s.deadline) {
        s.timer.expires_at(s.deadline);
        wait(state);
        return;
      }
      s.expired = true;
      boost::system::error_code ignored;
      s.socket->cancel(ignored);
      s.signal.emit(asio::cancellation_type::terminal);
    });
  }

  std::shared_ptr<State> state_;
};

// Reads from the socket through a small buffer, so that a frame's length
// bytes and a short frame arrive with one receive instead of one per byte.
// A byte already buffered came within its limit; only an empty buffer waits.
class SocketSource final : public ByteSource {
 public:
  SocketSource(tcp::socket& socket, Watch& watch) : socket_(socket), watch_(watch) {}

  Task<Result<std::size_t>> read_some(std::span<std::uint8_t> into, Clock::time_point deadline) override {
    if (start_ == end_) {
      // A large request is served straight from the socket, without a copy.
      if (into.size() >= sizeof buffer_) {
        auto direct = receive(into, deadline);
        auto got = co_await std::move(direct);
        co_return got;
      }
      auto filling = receive(std::span<std::uint8_t>(buffer_, sizeof buffer_), deadline);
      auto got = co_await std::move(filling);
      if (!got) co_return got;
      start_ = 0;
      end_ = *got;
    }
    std::size_t n = std::min(into.size(), end_ - start_);
    std::memcpy(into.data(), buffer_ + start_, n);
    start_ += n;
    co_return n;
  }

 private:
  // One receive is one step under `deadline`. Bytes that are received are
  // taken, whether or not the timer also passed meanwhile: they came while
  // the step was under way. A receive begun after its deadline, or ended by
  // a timer that ran late (the thread was busy with other pings), still
  // takes the bytes that are already waiting, which came before it looked;
  // it waits for none.
  Task<Result<std::size_t>> receive(std::span<std::uint8_t> into, Clock::time_point deadline) {
    if (Clock::now() >= deadline) co_return waiting(into);
    watch_.arm(deadline);
    auto reading = socket_.async_read_some(asio::buffer(into.data(), into.size()), asio::as_tuple(asio::use_awaitable));
    auto [ec, n] = co_await std::move(reading);
    const bool expired = watch_.timed_out();
    watch_.disarm();
    if (!ec && n > 0) co_return n;
    if (expired) co_return waiting(into);
    if (ec) co_return fail(ec.message());
    co_return fail("end of stream");
  }

  Result<std::size_t> waiting(std::span<std::uint8_t> into) {
    boost::system::error_code ec;
    const std::size_t ready = socket_.available(ec);
    if (ec || ready == 0) return fail("timed out");
    const std::size_t n = socket_.read_some(asio::buffer(into.data(), std::min(into.size(), ready)), ec);
    if (ec || n == 0) return fail("timed out");
    return n;
  }

  tcp::socket& socket_;
  Watch& watch_;
  std::uint8_t buffer_[4096];
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

// The lookup and the connect attempts, all under the watch's deadline: when
// it passes, whatever is pending (the lookup, the attempts) ends.
Task<Result<void>> connect(std::reference_wrapper<tcp::socket> socket_ref, std::reference_wrapper<Watch> watch_ref,
                           std::string host, std::uint16_t port, Resolver resolve, Clock::duration attempt_delay) {
  tcp::socket& socket = socket_ref;
  Watch& watch = watch_ref;
  // The lookup and the attempts run as tasks of their own, so that the
  // watch can end them.
  auto resolving = asio::co_spawn(socket.get_executor(), resolve(std::move(host), port),
                                  asio::bind_cancellation_slot(watch.slot(), asio::as_tuple(asio::use_awaitable)));
  auto [thrown, endpoints] = co_await std::move(resolving);
  watch.release_slot();
  if (watch.timed_out()) {
    watch.disarm();
    co_return fail("connect timed out");
  }
  if (thrown) co_return fail("name lookup failed");
  if (!endpoints) co_return fail(endpoints.error());

  auto racing = asio::co_spawn(socket.get_executor(), net::connect_first(socket, std::move(*endpoints), attempt_delay),
                               asio::bind_cancellation_slot(watch.slot(), asio::as_tuple(asio::use_awaitable)));
  auto [ended, connected] = co_await std::move(racing);
  watch.release_slot();
  const bool expired = watch.timed_out();
  watch.disarm();
  if (ended || (expired && !connected)) co_return fail("connect timed out");
  co_return connected;
}

Task<Result<void>> write_all(std::reference_wrapper<tcp::socket> socket, std::vector<std::uint8_t> bytes) {
  auto writing = asio::async_write(socket.get(), asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
  auto [ec, n] = co_await std::move(writing);
  if (ec || n != bytes.size()) co_return fail("write failed");
  co_return Result<void>{};
}

std::uint64_t wall_clock_millis() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

Task<Result<ServerStatus>> exchange(std::reference_wrapper<tcp::socket> socket_ref, std::string address,
                                    std::uint16_t port, StatusOptions options) {
  tcp::socket& socket = socket_ref;
  Resolver resolve = options.resolve ? std::move(options.resolve) : net::system_resolver();
  Watch watch(socket);
  watch.arm(Clock::now() + options.connect_limit);
  auto connecting = connect(socket, watch, address, port, std::move(resolve), options.attempt_delay);
  CO_TRYV(co_await std::move(connecting));
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);

  auto send_request = write_all(socket, status_request(address, port));
  CO_TRYV(co_await std::move(send_request));
  SocketSource source(socket, watch);
  auto reading = read_status(source, options.limits);
  CO_TRY(doc, co_await std::move(reading));

  auto send_ping = write_all(socket, ping_request(wall_clock_millis()));
  const Clock::time_point start = Clock::now();
  CO_TRYV(co_await std::move(send_ping));
  auto pong = read_pong(source, options.limits);
  CO_TRYV(co_await std::move(pong));
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  co_return status_record(std::move(doc), static_cast<std::uint32_t>(elapsed));
}

}  // namespace

namespace {

// The exchanges run on threads of their own, each with a context of its own
// that takes every step of the pings it was given. Most of a ping's time is
// the kernel's work on its connection (connect, the sends that wake the
// server, the close): hundreds of pings at once would otherwise queue behind
// each other on the few threads of the shared runtime, and a ping whose steps
// hop between threads pays a wake-up for each hop.
class ExchangeThreads {
 public:
  explicit ExchangeThreads(unsigned n) {
    for (unsigned i = 0; i < n; ++i) contexts_.push_back(std::make_unique<asio::io_context>(1));
    for (auto& ctx : contexts_) {
      guards_.emplace_back(ctx->get_executor());
      std::thread([c = ctx.get()] {
        pthread_setname_np(pthread_self(), "status-ping");
        c->run();
      }).detach();
    }
  }

  // The contexts in turn.
  asio::io_context::executor_type next() {
    return contexts_[next_.fetch_add(1, std::memory_order_relaxed) % contexts_.size()]->get_executor();
  }

 private:
  std::vector<std::unique_ptr<asio::io_context>> contexts_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards_;
  std::atomic<std::size_t> next_{0};
};

asio::io_context::executor_type exchange_executor() {
  // Never destroyed: its threads may still run at process exit.
  static auto* threads = new ExchangeThreads(std::clamp(std::thread::hardware_concurrency(), 2u, 16u));
  return threads->next();
}

Task<ServerStatus> status_on_socket(std::string address, std::uint16_t port, StatusOptions options) {
  // A socket of the budget first; the ping's limits start once it has one.
  auto acquiring = net::socket_budget().acquire();
  platform::runtime::Semaphore::Permit permit = co_await std::move(acquiring);
  // The socket lives on this task's context, whose one thread serialises it.
  tcp::socket socket(co_await asio::this_coro::executor);
  std::optional<ServerStatus> status;
  try {
    auto run = exchange(socket, std::move(address), port, std::move(options));
    auto done = co_await std::move(run);
    if (done) status = std::move(*done);
  } catch (const std::exception&) {
    // Whatever went wrong, the answer is the offline record.
  }
  // The close (a FIN to send, the peer to wake) waits behind the steps of
  // the other pings on this thread, and the answer does not wait for it;
  // the socket's place in the budget is given back once it is closed.
  auto executor = socket.get_executor();
  asio::post(executor, [closing = std::move(socket), permit = std::move(permit)]() mutable {
    boost::system::error_code ignored;
    closing.close(ignored);
    permit.release();
  });
  co_return status ? std::move(*status) : ServerStatus{};
}

}  // namespace

Task<ServerStatus> fetch_status(std::string address, std::uint16_t port, StatusOptions options) {
  auto run = asio::co_spawn(exchange_executor(), status_on_socket(std::move(address), port, std::move(options)),
                            asio::use_awaitable);
  auto status = co_await std::move(run);
  co_return status;
}

Task<Result<ServerStatus>> fetch_status_checked(std::string address, std::int64_t port, StatusOptions options) {
  if (port < 0 || port > 65535) co_return fail("invalid port: " + std::to_string(port));
  auto run = fetch_status(std::move(address), static_cast<std::uint16_t>(port), std::move(options));
  auto status = co_await std::move(run);
  co_return status;
}

}  // namespace tarnavel::host
