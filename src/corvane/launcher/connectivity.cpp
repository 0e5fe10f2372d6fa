#include "corvane/launcher/connectivity.hpp"

#include <utility>

#include "corvane/net/client.hpp"

namespace corvane::launcher {

platform::runtime::Task<bool> network_reachable(std::string base_url, platform::http::TestNetwork test) {
  // Default settings but the time-out: the user's IPv4-only and DNS-over-HTTPS
  // choices are left out, so a broken resolver setting cannot pass for a
  // missing network.
  auto client = net::build_client(static_cast<std::uint64_t>(kConnectivityTimeout.count()), false, std::nullopt,
                                  net::TimeoutMode::total, net::ClientHooks{.test = std::move(test)});
  if (!client) co_return false;
  while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
  auto answer = co_await client->get(base_url + "/generate_204");
  co_return answer.has_value();
}

}  // namespace corvane::launcher
