// Connecting to the first of a name's addresses that answers: attempts start
// one delay apart (or at once when the one before fails), the first to
// connect wins and the others are closed. Every open attempt beyond the
// first holds a socket of a process-wide budget, so that many races at once
// stay within the open-file limit.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <functional>

#include "platform/error/error.hpp"
#include "platform/net/name_lookup.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/semaphore.hpp"

namespace platform::net {

// How many sockets latency-bound fan-out (status pings and their connection
// attempts) may hold at once: the open-file limit less a share kept for the
// rest of the process (its files, its HTTP connections, the window), and at
// least 16. Sized on first use, after the process start raised the limit.
runtime::Semaphore& socket_budget();

// The budget for an open-file limit of `soft` descriptors.
std::size_t socket_budget_for(std::size_t soft);

// Addresses of both families alternate, the family of the first address
// first, so a family that is broken everywhere costs one attempt delay.
Endpoints interleave_families(Endpoints endpoints);

// Connects `socket` (which must be closed, and outlive the task) to the first of `endpoints` that
// accepts, trying them in the order of interleave_families(). The caller
// holds one socket of the budget for `socket`; each further attempt open at
// the same time takes one more, and without one it waits for an open attempt
// to fail. Runs on the caller's executor. A terminal cancellation of the
// awaiting task ends every attempt and fails with "connect cancelled".
runtime::Task<Result<void>> connect_first(std::reference_wrapper<boost::asio::ip::tcp::socket> socket_ref,
                                          Endpoints endpoints, std::chrono::steady_clock::duration attempt_delay);

}  // namespace platform::net
