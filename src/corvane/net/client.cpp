/*
 * Builds the program's HTTP client and chooses how it turns host names into addresses. With a DoH
 * server, build_client() makes a second, inner client and installs a hook that runs doh_lookup()
 * through it; with only the IPv4 flag, the hook asks the system resolver and filters its answer;
 * otherwise no hook is set. The hooks return addresses as text, while the DoH functions work on
 * parsed addresses and are converted at the last step.
 */
#include "corvane/net/client.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/http/form.hpp"
#include "platform/json/codec.hpp"
#include "platform/runtime/blocking.hpp"

namespace corvane::net {

struct DohAnswer {
  std::string data;
};
struct DohResponse {
  std::vector<DohAnswer> answer;
};

}  // namespace corvane::net

template <>
struct platform::json::Record<corvane::net::DohAnswer> {
  static constexpr std::string_view name = "DohAnswer";
  static constexpr auto fields = std::tuple{field("data", &corvane::net::DohAnswer::data)};
};
template <>
struct platform::json::Record<corvane::net::DohResponse> {
  static constexpr std::string_view name = "DohResponse";
  static constexpr auto fields = std::tuple{field("Answer", &corvane::net::DohResponse::answer).defaulted()};
};

namespace corvane::net {

using platform::Result;
using platform::http::Client;
using platform::http::ClientOptions;
using platform::runtime::Task;
using platform::url::ip_address_text;
using platform::url::IpAddress;

std::string doh_query_url(const IpAddress& server) {
  // An IPv6 address needs brackets in a URL, since its colons would otherwise read as the start of
  // a port.
  if (server.v6) return "https://[" + ip_address_text(server) + "]/dns-query";
  return "https://" + ip_address_text(server) + "/dns-query";
}

// getaddrinfo blocks, so the lookup runs through run_blocking and the coroutine awaits it. A host
// that has only IPv6 addresses gives an empty list, not an error.
Task<Result<std::vector<std::string>>> ipv4_only_resolve(std::string host) {
  auto lookup = [host]() -> Result<std::vector<std::string>> {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Fixing the socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(host.c_str(), "0", &hints, &res);
    if (rc != 0) return platform::fail(std::string("failed to look up address information: ") + gai_strerror(rc));
    std::vector<std::string> out;
    for (addrinfo* p = res; p; p = p->ai_next) {
      if (p->ai_family != AF_INET) continue;
      IpAddress a;
      const auto* sin = reinterpret_cast<const sockaddr_in*>(p->ai_addr);
      // sin_addr is already in network byte order, so its four bytes are copied without swapping.
      std::memcpy(a.bytes.data(), &sin->sin_addr, 4);
      out.push_back(ip_address_text(a));
    }
    // The addresses were copied out as text above, so the list can be released here; on failure
    // there is none to free.
    freeaddrinfo(res);
    return out;
  };
  auto r = co_await platform::runtime::run_blocking(lookup);
  co_return r;
}

// Asks for one record type per call. Transport and decoding failures come back as errors, while a
// reply without usable addresses gives an empty list.
Task<Result<std::vector<IpAddress>>> doh_query(Client client, std::string query_url, std::string host,
                                               std::string type) {
  auto req = platform::http::Request::get(platform::http::with_query(query_url, {{"name", host}, {"type", type}}));
  req.headers.set("accept", "application/dns-json");
  auto resp = co_await client.send(std::move(req));
  if (!resp) co_return std::unexpected(resp.error());
  auto parsed = platform::json::decode<DohResponse>(resp->body);
  if (!parsed) co_return std::unexpected(parsed.error().context("invalid DNS-over-HTTPS answer"));
  std::vector<IpAddress> out;
  // Answers can also hold alias records, whose data is a host name; whatever does not parse as an
  // address is passed over.
  for (const auto& a : parsed->answer)
    if (auto ip = platform::url::parse_ip_address(a.data)) out.push_back(*ip);
  co_return out;
}

namespace {

std::string address_list(const std::vector<IpAddress>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) s += ", ";
    s += ip_address_text(v[i]);
  }
  return s + "]";
}

void debug_line(const std::string& line) {
  // Text and newline go out in one write, which keeps lines of concurrent lookups from being split
  // between two calls.
  std::string out = line + "\n";
  std::fwrite(out.data(), 1, out.size(), stderr);
}

}  // namespace

// Declared ahead because doh_resolve_texts() calls it before its definition.
Task<Result<std::vector<IpAddress>>> doh_lookup(DohResolver resolver, std::string host);

namespace {

// The lookup in the form the HTTP client's resolver hook answers.
Task<Result<std::vector<std::string>>> doh_resolve_texts(DohResolver resolver, std::string host) {
  auto found = co_await doh_lookup(std::move(resolver), std::move(host));
  if (!found) co_return std::unexpected(found.error());
  std::vector<std::string> out;
  for (const auto& ip : *found) out.push_back(ip_address_text(ip));
  co_return out;
}

}  // namespace

// The A query decides the outcome: its failure fails the lookup. The AAAA query runs after it, and
// its failure only leaves the IPv6 addresses out, so two A results and a failed AAAA still give
// two addresses. IPv4 addresses come first in the list.
Task<Result<std::vector<IpAddress>>> doh_lookup(DohResolver resolver, std::string host) {
  const bool debug = std::getenv("CORV_DNS_DEBUG") != nullptr;
  const std::string via = "[dns] DoH via " + ip_address_text(resolver.server) + " \u2192 " + host + " = ";
  auto a = co_await doh_query(resolver.client, resolver.query_url, host, "A");
  if (!a) {
    if (debug) debug_line(via + "ERROR (" + platform::error_string(a.error()) + ")");
    co_return std::unexpected(a.error());
  }
  std::vector<IpAddress> out = std::move(*a);
  if (!resolver.ipv4_only) {
    auto aaaa = co_await doh_query(resolver.client, resolver.query_url, host, "AAAA");
    if (aaaa) out.insert(out.end(), aaaa->begin(), aaaa->end());
  }
  if (debug) debug_line(via + address_list(out));
  co_return out;
}

Result<Client> build_client(std::uint64_t timeout_secs, bool ipv4_only, std::optional<IpAddress> doh_server,
                            TimeoutMode mode, ClientHooks hooks) {
  ClientOptions opt;
  opt.test = hooks.test;
  // The redirect rule of every client of the program: no https chain goes
  // on over plain http.
  opt.redirect_policy = &platform::http::refuse_https_downgrade;
  opt.default_headers.add("accept", "*/*");
  const auto secs = std::chrono::seconds(static_cast<std::chrono::seconds::rep>(timeout_secs));
  // In total mode the value is passed on even when it is zero; 10 seconds become 10000 ms.
  if (mode == TimeoutMode::total) {
    opt.total_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(secs);
  } else if (timeout_secs > 0) {
    // Zero would switch both guards off; the client's defaults stay then.
    opt.connect_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(secs);
    opt.stall_timeout = secs;
  }
  if (doh_server) {
    // The inner client gets no resolver hook, so a DoH request does not start another DoH lookup.
    // Its limit is a total one whatever the mode of the outer client.
    ClientOptions inner_opt;
    inner_opt.test = hooks.test;
    inner_opt.redirect_policy = &platform::http::refuse_https_downgrade;
    inner_opt.total_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(secs);
    auto inner = Client::create(std::move(inner_opt));
    if (!inner) return std::unexpected(inner.error());
    auto resolver = std::make_shared<const DohResolver>(
        DohResolver{hooks.doh_url.value_or(doh_query_url(*doh_server)), *inner, *doh_server, ipv4_only});
    // The hook shares ownership of the resolver, which therefore lives as long as the hook does;
    // each lookup works on its own copy.
    opt.resolver = [resolver](std::string host) { return doh_resolve_texts(*resolver, std::move(host)); };
  } else if (ipv4_only) {
    // Reached only without a DoH server; with one, the flag travels in the resolver and suppresses
    // the AAAA query instead.
    opt.resolver = [](std::string host) { return ipv4_only_resolve(std::move(host)); };
  }
  return Client::create(std::move(opt));
}

}  // namespace corvane::net
