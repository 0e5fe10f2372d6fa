#include "corvane/launcher/connectivity.hpp"

#include <utility>

#include "corvane/net/client.hpp"
#include "platform/http/message.hpp"

namespace corvane::launcher {

namespace {

// The deepest cause of a TLS failure: libcurl's own account of it.
std::string tls_reason(const platform::Error& e) {
  if (platform::http::error_kind(e) != platform::http::ErrorKind::tls) return {};
  const platform::Error* deepest = &e;
  while (deepest->cause()) deepest = deepest->cause();
  return deepest->message();
}

}  // namespace

platform::runtime::Task<Connectivity> network_reachable(std::string base_url, platform::http::TestNetwork test) {
  // Default settings but the time-out: the user's IPv4-only and DNS-over-HTTPS
  // choices are left out, so a broken resolver setting cannot pass for a
  // missing network.
  auto client = net::build_client(static_cast<std::uint64_t>(kConnectivityTimeout.count()), false, std::nullopt,
                                  net::TimeoutMode::total, net::ClientHooks{.test = std::move(test)});
  if (!client) co_return Connectivity{false};
  while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
  auto answer = co_await client->get(base_url + "/generate_204");
  if (answer) co_return Connectivity{true};
  co_return Connectivity{false, tls_reason(answer.error())};
}

}  // namespace corvane::launcher
