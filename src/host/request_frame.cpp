#include "host/request_frame.hpp"

#include "app/http_clients.hpp"
#include "platform/http/client.hpp"
#include "platform/http/reason_phrase.hpp"
#include "platform/json/decoder.hpp"

namespace tarnavel::host {

using platform::fail;
using platform::Result;
using platform::runtime::Task;
namespace http = platform::http;

std::string response_error_message(const http::Response& response) {
  auto doc = platform::json::parse(response.body);
  if (doc) {
    if (const auto* error = doc->find("error"); error && error->is_string()) return *error->if_string();
  }
  return http::status_text(response.status);
}

Task<Result<http::Client>> guarded_client(HostContext context, std::string manifest_url) {
  auto check = context.guard(std::move(manifest_url));
  auto approved = co_await std::move(check);
  if (!approved) co_return fail(approved.error());
  co_return tarnavel::app::http_client_default(*context.endpoints);
}

Task<Result<http::Response>> send_with_bearer(http::Client client, http::Request request, std::string token) {
  request.headers.set("Authorization", "Bearer " + token);
  auto sending = client.send(std::move(request));
  auto response = co_await std::move(sending);
  if (!response) co_return fail(response.error());
  // A hop from https to plain http is left unfollowed: the answer says why,
  // as the manifest fetches do, not merely its status.
  if (!response->ok()) co_return fail(http::downgrade_refusal(*response).value_or(response_error_message(*response)));
  co_return std::move(*response);
}

}  // namespace tarnavel::host
