// The connectivity check that opens every preparation: one GET of
// "/generate_204" on a check endpoint, through a client of its own.
#pragma once

#include <chrono>
#include <string>

#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::launcher {

inline constexpr std::chrono::seconds kConnectivityTimeout{5};

// What the check found.
struct Connectivity {
  bool reachable = false;
  // When the check failed on the peer's certificate or the TLS set-up:
  // libcurl's reason ("SSL certificate problem: ..."), for the user to read
  // beside the offline error. Empty otherwise.
  std::string tls_failure = {};

  Connectivity(bool r = false, std::string why = {}) : reachable(r), tls_failure(std::move(why)) {}
  explicit operator bool() const { return reachable; }
};

// Reachable when any HTTP answer arrives from base_url + "/generate_204",
// whatever its status (the body is not looked at); unreachable when the
// client cannot be built or the request fails (connection, name lookup,
// TLS, the five-second time-out). `test` carries test-only network hooks.
platform::runtime::Task<Connectivity> network_reachable(std::string base_url, platform::http::TestNetwork test = {});

}  // namespace corvane::launcher
