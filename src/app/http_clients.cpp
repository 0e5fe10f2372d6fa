/*
 * Builds the network commands' HTTP clients through one shared helper; the public builders differ
 * only in the total time-out they pass it.
 */
#include "app/http_clients.hpp"

namespace tarnavel::app {
namespace {

platform::Result<platform::http::Client> build(const Endpoints& endpoints,
                                               std::optional<std::chrono::milliseconds> total) {
  platform::http::ClientOptions o;
  o.total_timeout = total;
  // Points at the client layer's function directly, so a change to the wrapper below alone does
  // not alter what these clients do.
  o.redirect_policy = &platform::http::refuse_https_downgrade;
  o.test = endpoints.test;
  // No silent fallback to a client without the policy or the time-out: a
  // failed build is the command's error.
  auto client = platform::http::Client::create(std::move(o));
  if (!client) return platform::fail(client.error().context("cannot build HTTP client"));
  return client;
}

}  // namespace

platform::http::RedirectDecision refuse_https_downgrade(const std::string& target,
                                                        const std::vector<std::string>& chain) {
  // The qualified name is needed: a bare call would find this function itself and recurse without
  // end.
  return platform::http::refuse_https_downgrade(target, chain);
}

platform::Result<platform::http::Client> http_client(const Endpoints& endpoints) {
  // Converts implicitly to the helper's milliseconds: 10 s arrives as 10000 ms.
  return build(endpoints, std::chrono::seconds(10));
}

platform::Result<platform::http::Client> http_client_default(const Endpoints& endpoints) {
  return build(endpoints, std::nullopt);
}

platform::Result<platform::http::Client> http_client_with_timeout(const Endpoints& endpoints,
                                                                  std::chrono::milliseconds total) {
  // Handed on unchecked: a zero still counts as a set time-out, unlike nullopt.
  return build(endpoints, total);
}

}  // namespace tarnavel::app
