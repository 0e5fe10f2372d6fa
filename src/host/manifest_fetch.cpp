/*
 * Downloads a server's manifest, with or without a bearer token, and decodes it into a record.
 * Both entry points obtain a client first, the one with a token by way of the guard, and then
 * share read_manifest for the request and its failures. Each supplies its own failure words, so a
 * failed status tells which fetch it came from.
 */
#include "host/manifest_fetch.hpp"

#include "app/http_clients.hpp"
#include "platform/http/client.hpp"
#include "platform/http/reason_phrase.hpp"

namespace tarnavel::host {

using platform::fail;
using platform::Result;
using platform::runtime::Task;
namespace http = platform::http;

namespace {

// `failed` ends in a colon and a space, because the status text is appended to it directly.
Task<Result<sync::ServerManifest>> read_manifest(http::Client client, std::string url, std::optional<std::string> token,
                                                 std::string failed) {
  auto request = http::Request::get(std::move(url));
  if (token) request.headers.set("Authorization", "Bearer " + *token);
  auto sending = client.send(std::move(request));
  auto response = co_await std::move(sending);
  if (!response) {
    // A hop the client's rule refused (https to plain http) is told after
    // the command's own words, as a status would be; its kind goes with it.
    const auto* refused = response.error().find_detail<http::RequestError>();
    if (refused && refused->answer) {
      std::string outer = failed;
      // "manifest fetch failed: " is passed on as "manifest fetch failed"; the separator serves
      // only the direct append further down.
      if (outer.ends_with(": ")) outer.resize(outer.size() - 2);
      co_return fail(response.error().context(std::move(outer)));
    }
    // Other transport failures keep the client's error as it is, without the command's words.
    co_return fail(response.error());
  }
  // Checked before decoding, so an error page is reported by its status and not as a malformed
  // manifest.
  if (!response->ok()) co_return fail(failed + http::status_text(response->status));
  auto manifest = sync::deserialize_server_manifest(response->body);
  if (!manifest) co_return fail(platform::Error("error decoding response body", manifest.error()));
  co_return std::move(*manifest);
}

}  // namespace

Task<Result<sync::ServerManifest>> fetch_manifest(HostContext context, std::string manifest_url) {
  auto client = tarnavel::app::http_client_default(*context.endpoints);
  if (!client) co_return fail(client.error());
  auto read = read_manifest(std::move(*client), std::move(manifest_url), std::nullopt, "manifest fetch failed: ");
  auto manifest = co_await std::move(read);
  co_return manifest;
}

Task<Result<sync::ServerManifest>> fetch_manifest_with_auth(HostContext context, std::string manifest_url,
                                                            std::string token) {
  // The guard gets a copy, so the URL it approves is the same text the GET then uses.
  auto guarding = guarded_client(context, manifest_url);
  auto client = co_await std::move(guarding);
  if (!client) co_return fail(client.error());
  auto read = read_manifest(std::move(*client), std::move(manifest_url), std::move(token),
                            "manifest fetch with auth failed: ");
  auto manifest = co_await std::move(read);
  co_return manifest;
}

}  // namespace tarnavel::host
