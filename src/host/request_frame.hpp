// The frame around every request that carries the account's access token to
// a file host: the registered-host guard first, a fresh client, the bearer
// header, success for 2xx and the host's own error text otherwise.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/endpoints.hpp"
#include "platform/error/error.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarnavel::host {

// Approves a manifest URL for credentials, or fails with the text to report.
using FilehostGuard = std::function<platform::runtime::Task<platform::Result<void>>(std::string manifest_url)>;

// What the host commands need from outside: the clients' endpoints and test
// hooks, and the guard.
struct HostContext {
  std::shared_ptr<const tarnavel::app::Endpoints> endpoints;
  FilehostGuard guard;
};

// The text of a failed answer: the body's JSON string member `error` exactly
// as sent, else the status text.
std::string response_error_message(const platform::http::Response& response);

// Runs the guard on the manifest URL and builds the client (no total
// time-out, no redirect from https to http).
platform::runtime::Task<platform::Result<platform::http::Client>> guarded_client(HostContext context,
                                                                                 std::string manifest_url);

// Sends `request` with "Authorization: Bearer <token>". A transport failure
// is the client's error; a redirect from https to plain http, refused by
// the client, fails with the refusal's sentence and the host's `error` text
// of that answer beside it; any other status outside 200-299 with
// response_error_message. A token the header cannot carry (CR, LF, NUL)
// fails before anything is sent, and no error text holds the token.
platform::runtime::Task<platform::Result<platform::http::Response>> send_with_bearer(platform::http::Client client,
                                                                                     platform::http::Request request,
                                                                                     std::string token);

}  // namespace tarnavel::host
