// The process-wide transfer engines: libcurl multi handles, each on a
// thread of its own waiting on its transfers' sockets with curl's poll, so
// no runtime thread ever blocks on the network. A body for a sink is handed
// to the sink on the engine's thread as it arrives. They perform single
// exchanges; redirects, policies and time-out budgets are Client's.
#pragma once

#include "platform/error/error.hpp"
#include "platform/http/message.hpp"
#include "platform/runtime/runtime.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace platform::http::detail {

// One request/response exchange, without following redirects.
struct Exchange {
  std::string method;
  std::string url;
  Headers headers;  // already merged and checked
  std::shared_ptr<const Body> body;
  std::chrono::milliseconds total_timeout{0};    // 0: none
  std::chrono::milliseconds connect_timeout{0};  // 0: libcurl's default
  std::chrono::seconds stall_timeout{0};         // 0: no stall guard
  std::string user_agent;                        // empty: no User-Agent
  std::shared_ptr<const std::string> ca_bundle;  // PEM replacing the CA file, or null
  std::vector<std::string> connect_to;           // CURLOPT_CONNECT_TO entries
  std::vector<std::string> resolve;              // CURLOPT_RESOLVE entries
  std::shared_ptr<void> dns_share;               // from make_dns_share(), or null
  bool decompress = false;                       // offer and decode gzip, br, zstd
  ChunkSink sink;                                // for 2xx bodies; null: into memory
  std::size_t memory_limit = 0;                  // cap of a body kept in memory; 0: none
};

runtime::Task<Result<Response>> perform(Exchange ex);

// A DNS cache of its own for a client's pinned addresses, so they never leak
// into the shared engine's cache.
Result<std::shared_ptr<void>> make_dns_share();

// The system CA bundle followed by `extra_pem`.
Result<std::string> ca_bundle_with(const std::string& extra_pem);

}  // namespace platform::http::detail
