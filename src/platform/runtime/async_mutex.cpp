#include "platform/runtime/async_mutex.hpp"

#include "platform/runtime/timer.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

namespace platform::runtime {

Task<std::optional<AsyncMutex::Guard>> AsyncMutex::lock_for(std::chrono::steady_clock::duration limit) const {
  using namespace boost::asio::experimental::awaitable_operators;
  // The loser of the race is cancelled: the timer stops, or the waiter
  // leaves the queue without a permit.
  auto race = sem_.acquire() || sleep_for(limit);
  auto which = co_await std::move(race);
  if (which.index() != 0) co_return std::nullopt;
  co_return std::move(std::get<0>(which));
}

}  // namespace platform::runtime
