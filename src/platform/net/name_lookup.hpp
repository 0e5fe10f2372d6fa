// Name lookups for latency-bound fan-out (many pings at once): the system's
// blocking lookup runs on threads of its own, so a slow name never holds up
// the others, and what needs no lookup thread (an address literal, a name of
// the hosts file) never waits behind one.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/runtime/runtime.hpp"

namespace platform::net {

using Endpoints = std::vector<boost::asio::ip::tcp::endpoint>;

// Turns a host and port into addresses to try in turn.
using Resolver = std::function<runtime::Task<Result<Endpoints>>(std::string host, std::uint16_t port)>;

// A blocking name lookup (the system's is getaddrinfo).
using BlockingLookup = std::function<Result<Endpoints>(const std::string& host, std::uint16_t port)>;

// Answers known without a lookup thread; none when the lookup must run.
using ImmediateLookup = std::function<std::optional<Endpoints>(const std::string& host, std::uint16_t port)>;

struct LookupOptions {
  // Lookup threads at most, shared by every lookup of one resolver.
  std::size_t max_threads = 128;
  // Asked first, on the asking thread; it must not block.
  ImmediateLookup immediate;
};

// `lookup` on threads of its own. A lookup is of a name (letters compared
// without regard to case), whatever the ports asked for: each asker gets the
// addresses with its own port. A name asked for again while its lookup runs
// or waits joins that lookup, so a name whose lookup hangs holds one thread
// however often and on however many ports it is asked for. A new name gets a
// thread at once while fewer than the bound of lookups hold a place; a
// place is held by a lookup someone still waits for that has run for less
// than a second (one running longer is taken for one that hangs). Beyond
// that the newest name waiting goes first, and the threads never exceed four
// times the bound; a thread idle for a while ends. A lookup whose askers
// have all given up (their limits passed) before it started is dropped; one
// that has started finishes unobserved. So a name that answers is looked up
// within about a second whatever number of names that hang came first, as
// long as the cap leaves a thread. An address literal needs no lookup.
Resolver pooled_resolver(BlockingLookup lookup, LookupOptions options = {});

// The system's name resolution (getaddrinfo), one shared pool for the whole
// process; numeric addresses in every form the system takes answer at once,
// and names of the hosts file (when the system consults that file first)
// without a lookup thread, so they are never held up by names whose lookups
// hang; a name the switch gives no address (a hosts line with no service, a
// merge on the file's success) fails with "no address" without reaching
// getaddrinfo. A literal never waits for the hosts file to be read.
Resolver system_resolver();

// getaddrinfo for stream sockets of either family.
Result<Endpoints> system_lookup(const std::string& host, std::uint16_t port);

// The host as a numeric address (getaddrinfo without name lookup); none for
// a name.
std::optional<Endpoints> numeric_address(const std::string& host, std::uint16_t port);

}  // namespace platform::net
