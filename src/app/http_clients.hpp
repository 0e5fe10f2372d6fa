// The HTTP clients of the network commands. Each command builds its own
// client when it runs; the builders put the downgrade-refusing redirect
// policy and the endpoints' test hooks on every one.
#pragma once

#include "app/endpoints.hpp"
#include "platform/error/error.hpp"
#include "platform/http/client.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace tarnavel::app {

// The client layer's platform::http::refuse_https_downgrade: stops a
// redirect whose target's scheme is http when any URL already requested in
// the chain was https; the 3xx answer is then the response. Counts no hops.
platform::http::RedirectDecision refuse_https_downgrade(const std::string& target,
                                                        const std::vector<std::string>& chain);

// A client with a total time-out of 10 seconds per request and the policy.
platform::Result<platform::http::Client> http_client(const Endpoints& endpoints);

// A client with the policy and no total time-out (the connect and stall
// guards still apply).
platform::Result<platform::http::Client> http_client_default(const Endpoints& endpoints);

// A client with the policy and the given total time-out, for commands with
// time-outs of their own.
platform::Result<platform::http::Client> http_client_with_timeout(const Endpoints& endpoints,
                                                                  std::chrono::milliseconds total);

}  // namespace tarnavel::app
