#include "platform/http/client.hpp"

#include "platform/http/engine.hpp"
#include "platform/http/http_url.hpp"
#include "platform/text/case.hpp"

namespace platform::http {
namespace {

using Clock = std::chrono::steady_clock;

Error invalid(const std::string& url, const std::string& what) {
  return Error(what).with_detail(RequestError{ErrorKind::invalid_request, url});
}

bool is_ip_literal(const std::string& host) {
  return host.starts_with('[') || host.find_first_not_of("0123456789.") == std::string::npos;
}

// "HOST:PORT:A1,A2" with IPv6 addresses in brackets.
std::string resolve_entry(const HttpUrl& url, const std::vector<std::string>& addresses) {
  std::string e = url.host + ":" + std::to_string(url.port) + ":";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i) e += ',';
    bool v6 = addresses[i].find(':') != std::string::npos;
    e += v6 ? "[" + addresses[i] + "]" : addresses[i];
  }
  return e;
}

bool scheme_is(const std::string& url, std::string_view scheme) {
  if (url.size() <= scheme.size() || url[scheme.size()] != ':') return false;
  return platform::text::istarts_with_ascii(url, scheme);
}

}  // namespace

RedirectDecision refuse_https_downgrade(const std::string& target, const std::vector<std::string>& chain) {
  if (!scheme_is(target, "http")) return RedirectDecision::follow;
  for (const auto& url : chain)
    if (scheme_is(url, "https")) return RedirectDecision::stop;
  return RedirectDecision::follow;
}

std::optional<std::string> refused_hop(std::string_view text) {
  constexpr std::string_view kRefused = " refused: ";
  for (std::string_view lead :
       {std::string_view("redirect to "), std::string_view("fetch of "), std::string_view("redirect from ")}) {
    for (std::size_t at = text.find(lead); at != std::string_view::npos; at = text.find(lead, at + 1)) {
      const std::size_t start = at + lead.size();
      const std::size_t end = text.find(kRefused, start);
      if (end == std::string_view::npos) break;
      // The target as the sentence names it (a Location nothing could read
      // is named as it came, blanks and all).
      if (end > start) return std::string(text.substr(start, end - start));
    }
  }
  return std::nullopt;
}

bool is_refused_hop(const Error& e) {
  const auto kind = error_kind(e);
  return kind == ErrorKind::refused_redirect || kind == ErrorKind::bad_redirect ||
         kind == ErrorKind::too_many_redirects;
}

bool is_credential_header(std::string_view name) {
  return header_name_equal(name, "Authorization") || header_name_equal(name, "x-api-key") ||
         header_name_equal(name, "Cookie");
}

Client::Client() : state_(std::make_shared<State>()) {}

Result<Client> Client::create(ClientOptions options) {
  for (const auto& [k, v] : options.default_headers.fields()) TRY(validate_header(k, v));
  TRY(validate_header("User-Agent", options.user_agent.empty() ? "x" : options.user_agent));
  if (options.max_redirects < 0) return fail("invalid redirect limit");
  auto s = std::make_shared<State>();
  if (!options.test.extra_ca_pem.empty())
    s->ca_bundle = std::make_shared<const std::string>(TRY(detail::ca_bundle_with(options.test.extra_ca_pem)));
  if (options.resolver || !options.resolve.empty()) s->dns_share = TRY(detail::make_dns_share());
  s->options = std::move(options);
  return Client(std::move(s));
}

runtime::Task<Result<Response>> Client::get(std::string url) const { return send(Request::get(std::move(url))); }

runtime::Task<Result<Response>> Client::send(Request request) const {
  std::shared_ptr<const State> state = state_;
  const ClientOptions& opt = state->options;

  auto parsed = parse_http_url(request.url);
  if (!parsed) co_return std::unexpected(invalid(request.url, parsed.error().message()));
  for (const auto& [k, v] : request.headers.fields())
    if (auto r = validate_header(k, v); !r) co_return std::unexpected(invalid(request.url, r.error().message()));

  Headers headers = request.headers;
  for (const auto& [k, v] : opt.default_headers.fields())
    if (!headers.contains(k)) headers.add(k, v);

  std::shared_ptr<const Body> body;
  if (request.body) body = std::make_shared<const Body>(std::move(*request.body));
  std::string method = request.method;

  auto total = request.total_timeout ? request.total_timeout : opt.total_timeout;
  auto deadline = total ? std::optional(Clock::now() + *total) : std::nullopt;

  // Fetched as the URL parser wrote it back, never as the text came: the
  // rules that judged the address read that same parse.
  HttpUrl current = std::move(*parsed);
  std::string current_url = current.url;
  // The chain holds parsed URLs, so their schemes are lower case. Made at
  // the first redirect: most requests never follow one.
  std::vector<std::string> chain;

  for (int hops = 0;; ++hops) {
    detail::Exchange ex;
    ex.method = method;
    ex.url = current_url;
    ex.headers = headers;
    ex.body = body;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0)
        co_return std::unexpected(Error("request to " + current_url + " failed: timed out")
                                      .with_detail(RequestError{ErrorKind::timeout, current_url}));
      ex.total_timeout = left;
    }
    ex.connect_timeout = opt.connect_timeout;
    ex.stall_timeout = opt.stall_timeout;
    ex.user_agent = opt.user_agent;
    ex.ca_bundle = state->ca_bundle;
    ex.connect_to = opt.test.connect_to;
    ex.resolve = opt.resolve;
    ex.dns_share = state->dns_share;
    // "localhost." is this machine, as "localhost" is (which libcurl itself
    // keeps on loopback): never a name for the system's lookup to answer.
    if (current.host == "localhost.") {
      ex.resolve.push_back(resolve_entry(current, {"127.0.0.1", "::1"}));
    } else if (opt.resolver && !is_ip_literal(current.host)) {
      auto addresses = co_await opt.resolver(current.host);
      if (!addresses)
        co_return std::unexpected(addresses.error()
                                      .context("request to " + current_url + " failed")
                                      .with_detail(RequestError{ErrorKind::resolve, current_url}));
      if (addresses->empty())
        co_return std::unexpected(
            Error("request to " + current_url + " failed", Error("no address for " + current.host))
                .with_detail(RequestError{ErrorKind::resolve, current_url}));
      ex.resolve.push_back(resolve_entry(current, *addresses));
    }
    ex.decompress = opt.decompress;
    ex.sink = request.sink;
    ex.memory_limit = opt.memory_limit;

    CO_TRY(resp, co_await detail::perform(std::move(ex)));
    int s = resp.status;
    if (s != 301 && s != 302 && s != 303 && s != 307 && s != 308) co_return resp;
    auto location = resp.header("Location");
    if (!location) co_return resp;

    if (chain.empty()) chain.push_back(current.url);
    if (location->size() > kMaxLocation)
      co_return std::unexpected(Error("redirect to " + location->substr(0, 64) +
                                      "... refused: an address longer than " + std::to_string(kMaxLocation) + " bytes")
                                    .with_detail(RequestError{ErrorKind::bad_redirect, current_url}));
    // Resolved by the URL parser against the address it came from; a
    // Location it cannot read is followed nowhere. A request's own check
    // words that refusal when it has one.
    auto target = resolve_location(current_url, *location);
    if (!target) {
      if (request.redirect_check)
        if (auto why = request.redirect_check(*location))
          co_return std::unexpected(
              Error(std::move(*why)).with_detail(RequestError{ErrorKind::refused_redirect, *location}));
      co_return std::unexpected(Error("redirect to " + *location + " refused: not an address this program can read")
                                    .with_detail(RequestError{ErrorKind::bad_redirect, current_url}));
    }
    // The check judges the resolved serialisation, the very text the next
    // hop would fetch; its refusal is the whole sentence.
    if (request.redirect_check)
      if (auto why = request.redirect_check(target->url))
        co_return std::unexpected(
            Error(std::move(*why)).with_detail(RequestError{ErrorKind::refused_redirect, target->url}));
    // A hop the policy stops is refused like any other, never handed back
    // as an answer: the 3xx is no answer to what was asked.
    if (opt.redirect_policy && opt.redirect_policy(target->url, chain) == RedirectDecision::stop) {
      std::string why = "redirect to " + target->url + " refused: ";
      if (refuse_https_downgrade(target->url, chain) == RedirectDecision::stop)
        why += "https to plain http";
      else
        why += "refused by the redirect rule";
      RequestError refused{ErrorKind::refused_redirect, target->url, std::make_shared<const Response>(std::move(resp))};
      co_return std::unexpected(Error(std::move(why)).with_detail(std::move(refused)));
    }
    if (hops + 1 > opt.max_redirects)
      co_return std::unexpected(Error("redirect to " + target->url + " refused: more than " +
                                      std::to_string(opt.max_redirects) + " redirects, starting at " + chain.front())
                                    .with_detail(RequestError{ErrorKind::too_many_redirects, target->url}));

    bool drop_body = (s == 303 && method != "HEAD") || ((s == 301 || s == 302) && method == "POST");
    if (drop_body) {
      method = (s == 303 && method != "GET") ? "GET" : (method == "POST" ? "GET" : method);
      body.reset();
      headers.remove("Content-Type");
      headers.remove("Content-Length");
    }
    if (!same_origin(current, *target)) {
      // Dropped for the rest of the chain, even if it comes back.
      headers.remove_if([](const Headers::Field& f) { return is_credential_header(f.first); });
    }
    current = *target;
    current_url = target->url;
    chain.push_back(current_url);
  }
}

}  // namespace platform::http
