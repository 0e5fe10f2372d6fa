// An HTTP client: a cheap value holding its options (time-outs, redirect
// policy, default headers, user agent and the test-only network hooks). All
// clients share the process-wide transfer engine.
#pragma once

#include "platform/error/error.hpp"
#include "platform/http/fetch_policy.hpp"
#include "platform/http/message.hpp"
#include "platform/runtime/runtime.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::http {

enum class RedirectDecision { follow, stop };

// Asked before each redirect is followed, with the redirect's target and
// every URL already requested in this chain (the first request's URL first).
// `stop` refuses the hop: the request fails with "redirect to <target>
// refused: <reason>" (ErrorKind::refused_redirect), the 3xx answer kept in
// the error's RequestError.
using RedirectPolicy =
    std::function<RedirectDecision(const std::string& target, const std::vector<std::string>& chain)>;

// Stops a redirect whose target's scheme is http when any URL already
// requested in the chain was https (refused "https to plain http"). Every
// other redirect is followed. The policy of every client the program
// builds.
RedirectDecision refuse_https_downgrade(const std::string& target, const std::vector<std::string>& chain);

// The longest Location a redirect may carry; a longer one is refused as
// too long (no address a host hands out honestly comes near it).
inline constexpr std::size_t kMaxLocation = 8192;

// The address a refusal names: the target of a "redirect to <target>
// refused: " sentence in `text` (a hop refused by this layer or by a
// request's own check, however it was prefixed), else of a "fetch of <url>
// refused: " one (a first address the digest rule refused), else of a
// "redirect from <url> refused: " one (a redirect whose answer libcurl could
// not take); nothing when the text holds none.
std::optional<std::string> refused_hop(std::string_view text);

// Whether `e` is a refusal of a hop by this layer or a request's check (a
// refused target, an unreadable or too long Location, too many redirects):
// final, as every try would meet the same answer.
bool is_refused_hop(const Error& e);

// Hooks that let tests point clients at loopback servers. Empty in the
// shipped program.
struct TestNetwork {
  // A CA certificate (PEM) trusted in addition to the system's roots.
  std::string extra_ca_pem = {};
  // CURLOPT_CONNECT_TO entries, "HOST:PORT:CONNECT-HOST:CONNECT-PORT", so a
  // URL on a public-looking name connects to a loopback server while TLS
  // still checks the URL's name.
  std::vector<std::string> connect_to = {};

  bool empty() const { return extra_ca_pem.empty() && connect_to.empty(); }
};

struct ClientOptions {
  // Bounds each request from the start of connecting to the last body byte,
  // over the whole redirect chain. None: only the guards below apply.
  std::optional<std::chrono::milliseconds> total_timeout = {};
  // Guards for clients without a total time-out, so nothing hangs forever:
  // a connection must be made within `connect_timeout`, and a transfer that
  // moves no byte for `stall_timeout` fails.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // A stall ends with an error that says the server stalled.
  std::chrono::seconds stall_timeout = kStallTimeout;
  RedirectPolicy redirect_policy = {};  // empty: follow every redirect
  int max_redirects = 10;
  Headers default_headers = {};  // added when a request lacks that name
  std::string user_agent = {};   // empty: no User-Agent header
  bool decompress = false;       // offer gzip, br and zstd and decode them
  // Cap of a body read into memory; 0: none.
  std::size_t memory_limit = 0;
  // Pinned addresses, CURLOPT_RESOLVE entries "HOST:PORT:ADDRESS[,ADDRESS]".
  std::vector<std::string> resolve = {};
  // A name resolver of the caller's own, asked for the host of every request
  // and redirect hop (IP literals excepted); it answers IP addresses in text
  // form, and the connection goes to them with the URL's port. Empty: the
  // system's resolver. Its answers stay private to this client.
  std::function<runtime::Task<Result<std::vector<std::string>>>(std::string host)> resolver = {};
  TestNetwork test = {};
};

class Client {
 public:
  // A client with every option at its default.
  Client();
  // Checks the options (header values, the extra CA).
  static Result<Client> create(ClientOptions options);

  const ClientOptions& options() const { return state_->options; }

  // Sends the request, following redirects by the policy. HTTP error
  // statuses are responses, not errors; errors are transport failures,
  // time-outs, refused redirects (by the policy, the request's check, an
  // unreadable or too long Location, the hop limit) and invalid requests.
  runtime::Task<Result<Response>> send(Request request) const;
  runtime::Task<Result<Response>> get(std::string url) const;

 private:
  struct State {
    ClientOptions options;
    std::shared_ptr<const std::string> ca_bundle;
    std::shared_ptr<void> dns_share;  // private DNS cache for pinned addresses
  };
  explicit Client(std::shared_ptr<const State> s) : state_(std::move(s)) {}
  std::shared_ptr<const State> state_;
};

// True for the header names that carry credentials (Authorization,
// x-api-key, Cookie), which never cross to another origin on a redirect.
bool is_credential_header(std::string_view name);

}  // namespace platform::http
