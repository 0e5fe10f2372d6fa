/*
 * Races connection attempts over several endpoints and hands the winning socket to the caller.
 * connect_first() settles an empty or single-entry list itself; otherwise it orders the endpoints,
 * starts a shared AttemptRace and awaits the outcome on a channel. In the race, launch() starts
 * one attempt and arms a timer for the next, while attempted() takes each result and either ends
 * the race or launches again. The pending handlers keep the race alive, and finished_ turns late
 * ones into no-ops.
 */
#include "platform/net/connect_race.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/channel.hpp"

namespace platform::net {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Permit = runtime::Semaphore::Permit;

// The attempts of one race. Runs on one thread (the caller's executor's);
// the outcome (the winner's index) goes to `done`.
class AttemptRace : public std::enable_shared_from_this<AttemptRace> {
 public:
  using Done = runtime::Channel<Result<std::size_t>>;

  AttemptRace(asio::any_io_executor executor, Endpoints endpoints, Clock::duration delay, Done done)
      : executor_(std::move(executor)),
        endpoints_(std::move(endpoints)),
        delay_(delay),
        timer_(executor_),
        done_(std::move(done)) {}

  void launch() {
    if (finished_ || next_ >= endpoints_.size()) return;
    // With nothing open no permit is needed, so a race can go on even when the budget is spent.
    if (open_ > 0) {
      auto extra = socket_budget().try_acquire();
      if (!extra) return;  // started again when an open attempt fails
      extras_.push_back(std::move(*extra));
    }
    const std::size_t i = next_++;
    // Held by pointer so that a socket with a connect pending stays put when the vector grows.
    attempts_.push_back(std::make_unique<tcp::socket>(executor_));
    ++open_;
    attempts_[i]->async_connect(
        endpoints_[i], [self = shared_from_this(), i](boost::system::error_code ec) { self->attempted(i, ec); });
    if (next_ < endpoints_.size()) {
      // Cancelling a timer does not stop a handler already queued without an error; the number
      // captured here lets such a handler see that it is stale.
      const std::uint64_t generation = ++generation_;
      timer_.expires_after(delay_);
      timer_.async_wait([self = shared_from_this(), generation](boost::system::error_code ec) {
        if (!ec && generation == self->generation_) self->launch();
      });
    }
  }

  // The connected socket of attempt `i`.
  tcp::socket take(std::size_t i) { return std::move(*attempts_[i]); }

  // Ends every attempt.
  void cancel() {
    if (finished_) return;
    finish();
  }

 private:
  void attempted(std::size_t i, boost::system::error_code ec) {
    if (finished_) return;
    --open_;
    if (!ec) {
      finish(i);
      done_.try_send(i);
      return;
    }
    last_error_ = ec.message();
    boost::system::error_code ignored;
    attempts_[i]->close(ignored);
    if (!extras_.empty()) extras_.pop_back();  // one socket fewer is open
    if (next_ < endpoints_.size()) {
      // If attempt 0 of three fails early, its timer is voided here and launch() starts attempt 1
      // at once, with a fresh delay before attempt 2.
      ++generation_;  // the pending delay is replaced by this attempt
      launch();
    } else if (open_ == 0) {
      finish();
      done_.try_send(fail(last_error_));
    }
  }

  // Without an argument no index matches `keep`, so every socket is closed. Closing makes pending
  // connects complete with an error, which attempted() ignores because finished_ is already set.
  void finish(std::size_t keep = std::numeric_limits<std::size_t>::max()) {
    finished_ = true;
    ++generation_;
    timer_.cancel();
    boost::system::error_code ignored;
    for (std::size_t k = 0; k < attempts_.size(); ++k)
      if (k != keep) attempts_[k]->close(ignored);
    extras_.clear();
  }

  asio::any_io_executor executor_;
  Endpoints endpoints_;
  Clock::duration delay_;
  asio::steady_timer timer_;
  Done done_;
  std::vector<std::unique_ptr<tcp::socket>> attempts_;
  // One permit fewer than open_ while attempts are open: three open attempts hold two.
  std::vector<Permit> extras_;
  std::size_t next_ = 0;
  std::size_t open_ = 0;
  std::uint64_t generation_ = 0;
  bool finished_ = false;
  std::string last_error_ = "connection failed";
};

}  // namespace

std::size_t socket_budget_for(std::size_t soft) {
  const std::size_t reserve = std::min<std::size_t>(256, soft / 4);
  // A limit of 1024 gives 768, 400 gives 300, and 8 is lifted to 16. The reserve is at most a
  // quarter of `soft`, so the subtraction cannot wrap.
  return std::max<std::size_t>(16, soft - reserve);
}

runtime::Semaphore& socket_budget() {
  static auto* budget = [] {
    constexpr rlim_t kCeiling = 1u << 20;
    rlimit limit{};
    std::size_t soft = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0)
      soft = static_cast<std::size_t>(limit.rlim_cur == RLIM_INFINITY ? kCeiling : std::min(limit.rlim_cur, kCeiling));
    // Never destroyed: permits may be given back at process exit.
    return new runtime::Semaphore(socket_budget_for(soft));
  }();
  return *budget;
}

Endpoints interleave_families(Endpoints endpoints) {
  if (endpoints.empty()) return endpoints;
  const bool first_v6 = endpoints.front().address().is_v6();
  Endpoints same, other;
  for (auto& e : endpoints) (e.address().is_v6() == first_v6 ? same : other).push_back(e);
  Endpoints out;
  out.reserve(endpoints.size());
  // The longer family's remainder follows in its own order: v6 a, v6 b, v6 c, v4 d becomes a, d,
  // b, c.
  for (std::size_t i = 0; i < std::max(same.size(), other.size()); ++i) {
    if (i < same.size()) out.push_back(same[i]);
    if (i < other.size()) out.push_back(other[i]);
  }
  return out;
}

runtime::Task<Result<void>> connect_first(std::reference_wrapper<tcp::socket> socket_ref, Endpoints endpoints,
                                          Clock::duration attempt_delay) {
  tcp::socket& socket = socket_ref.get();
  if (endpoints.empty()) co_return fail("no address");
  if (endpoints.size() == 1) {
    auto connecting = socket.async_connect(endpoints.front(), asio::as_tuple(asio::use_awaitable));
    auto [ec] = co_await std::move(connecting);
    if (ec == asio::error::operation_aborted) co_return fail("connect cancelled");
    if (ec) co_return fail(ec.message());
    co_return Result<void>{};
  }
  AttemptRace::Done done(1);
  auto race = std::make_shared<AttemptRace>(socket.get_executor(), interleave_families(std::move(endpoints)),
                                            attempt_delay, done);
  race->launch();
  std::optional<Result<std::size_t>> won;
  try {
    auto receive = done.receive();
    won = co_await std::move(receive);
  } catch (const boost::system::system_error&) {
    // Cancelled: the attempts end below.
  }
  if (!won) {
    // The handlers own the race too, so dropping this pointer alone would leave the attempts
    // running.
    race->cancel();
    co_return fail("connect cancelled");
  }
  if (!*won) co_return fail(won->error());
  // finish() left this one socket open.
  socket = race->take(**won);
  co_return Result<void>{};
}

}  // namespace platform::net
