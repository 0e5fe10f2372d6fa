// The game-core's HTTP client: one function builds it with a per-request
// time-out and one of three name resolvers (DNS-over-HTTPS, IPv4-only, or
// the system's). Client values are cheap shared handles.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/url/host.hpp"

namespace corvane::net {

// Hooks for tests; empty in the shipped program.
struct ClientHooks {
  // Replaces the DNS-over-HTTPS query URL made from the server address.
  std::optional<std::string> doh_url = {};
  platform::http::TestNetwork test = {};
};

// How a client bounds its requests.
enum class TimeoutMode {
  // Metadata: the time-out bounds each request from connecting to the last
  // body byte.
  total,
  // File transfers: connecting must succeed within the time-out and the
  // transfer fails when no byte moves for that long, but a large file may
  // take as long as it needs on a slow link.
  stall,
};

// A client whose requests time out after `timeout_secs` seconds, resolving
// names through the DNS-over-HTTPS server when one is given (which then
// applies `ipv4_only` itself), else the IPv4-only resolver when asked, else
// the system's lookup.
platform::Result<platform::http::Client> build_client(std::uint64_t timeout_secs, bool ipv4_only,
                                                      std::optional<platform::url::IpAddress> doh_server,
                                                      TimeoutMode mode = TimeoutMode::total, ClientHooks hooks = {});

// "https://1.2.3.4/dns-query" or "https://[::1]/dns-query".
std::string doh_query_url(const platform::url::IpAddress& server);

// The system's lookup, keeping only the IPv4 addresses in the system's order.
// Runs on the blocking pool.
platform::runtime::Task<platform::Result<std::vector<std::string>>> ipv4_only_resolve(std::string host);

// DNS-over-HTTPS: one query of one record type ("A" or "AAAA") through the
// inner client; the addresses among the answers, in answer order.
platform::runtime::Task<platform::Result<std::vector<platform::url::IpAddress>>> doh_query(
    platform::http::Client client, std::string query_url, std::string host, std::string type);

struct DohResolver {
  std::string query_url;
  platform::http::Client client;
  platform::url::IpAddress server;
  bool ipv4_only = false;
};

// A lookup: A, then AAAA unless IPv4-only (its failure ignored). Writes a
// debug line to standard error when CORV_DNS_DEBUG is set.
platform::runtime::Task<platform::Result<std::vector<platform::url::IpAddress>>> doh_lookup(DohResolver resolver,
                                                                                            std::string host);

}  // namespace corvane::net
