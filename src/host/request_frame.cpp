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

namespace {

// The host's own `error` string in an answer's JSON body, when it has one.
std::optional<std::string> host_error(const http::Response& response) {
  auto doc = platform::json::parse(response.body);
  if (doc) {
    if (const auto* error = doc->find("error"); error && error->is_string()) return *error->if_string();
  }
  return std::nullopt;
}

}  // namespace

std::string response_error_message(const http::Response& response) {
  return host_error(response).value_or(http::status_text(response.status));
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
  if (!response) {
    // A hop from https to plain http is refused by the client: the refusal
    // is the failure, with the host's own `error` text of that 3xx answer
    // beside it when it gave one.
    const auto* refused = response.error().find_detail<http::RequestError>();
    if (refused && refused->answer)
      if (auto said = host_error(*refused->answer))
        co_return fail(
            platform::Error(response.error().message() + " (the host's answer: " + *said + ")").with_detail(*refused));
    co_return fail(response.error());
  }
  if (!response->ok()) co_return fail(response_error_message(*response));
  co_return std::move(*response);
}

}  // namespace tarnavel::host
