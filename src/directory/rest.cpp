/*
 * Carries out directory operations over HTTP in three stages. A builder puts method, URL, bearer
 * token and body into a DirectoryCall together with its failure wording; run_directory_call sends
 * it and reduces the response to a body or an error; a parser turns the body into a record.
 * run_and_decode and run_without_answer join the last two stages, and the directory_ functions
 * connect them to the builders. No state is shared between calls, as each task owns its client and
 * request. The two session requests are only built here, without failure wording.
 */
#include "directory/rest.hpp"

#include "platform/http/form.hpp"
#include "platform/http/reason_phrase.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"
#include "platform/url/percent.hpp"
#include "platform/url/url.hpp"

#include <fmt/format.h>

namespace tarnavel::directory {

namespace http = platform::http;
namespace json = platform::json;
using platform::Result;
using platform::runtime::Task;

namespace {

// Encodes for exactly one path segment: a slash inside an id must not open a new one, so "a/b c"
// becomes "a%2Fb%20c".
std::string segment(std::string_view value) {
  return platform::url::percent_encode(value, platform::url::EncodeSet::unreserved);
}

// Stripping the directory first keeps a single slash before "servers", whether or not the
// configured URL ends in one.
std::string server_path(std::string_view dir, std::string_view id) {
  return directory_key(dir) + "/servers/" + segment(id);
}

std::string bearer(std::string_view token) { return "Bearer " + std::string(token); }

// Control characters other than tab cannot travel in a header value.
bool is_header_value(std::string_view v) {
  // The byte is taken as unsigned on purpose: where char is signed, bytes from 0x80 up would be
  // negative, compare below 0x20, and get UTF-8 text refused.
  for (unsigned char c : v)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

// Common start of the calls that require a token. The body is left empty, so the POST and PATCH
// builders fill it in afterwards.
DirectoryCall call(std::string prefix, FailureText failure, std::string method, std::string url,
                   std::string_view token) {
  DirectoryCall c{std::move(prefix), failure, {}};
  c.request.method = std::move(method);
  c.request.url = std::move(url);
  c.request.headers.add("Authorization", bearer(token));
  return c;
}

// Goes through the JSON writer so that quotes and backslashes in a name are escaped: Steve gives
// {"username":"Steve"}.
std::string username_body(std::string_view username) {
  json::Object body{{"username", std::string(username)}};
  return json::write(json::Value(std::move(body)));
}

}  // namespace

// Applying it twice changes nothing, so a key that was already stripped may be passed again. Input
// made only of slashes becomes empty.
std::string directory_key(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

// The only builder that can fail, and the only one that works without a token.
Result<DirectoryCall> list_servers_call(std::string_view dir, const std::optional<std::string>& token,
                                        std::string_view query) {
  std::string url = directory_key(dir) + "/servers";
  // Parsing serves as a check alone: TRY returns the error early, and the request is built from
  // the string, not from the parsed form.
  auto parsed = TRY(platform::url::Url::parse(url));
  (void)parsed;
  if (!query.empty()) url = http::with_query(std::move(url), {{"q", std::string(query)}});
  DirectoryCall c{"list servers failed: ", FailureText::status, http::Request::get(std::move(url))};
  // A missing, empty or unusable token makes the request anonymous instead of failing it.
  if (token && !token->empty() && is_header_value(bearer(*token)))
    c.request.headers.add("Authorization", bearer(*token));
  return c;
}

DirectoryCall create_server_call(std::string_view dir, std::string_view token, const app::args::NewServer& server) {
  auto c = call("create server failed: ", FailureText::body, "POST", directory_key(dir) + "/servers", token);
  // The body format belongs to new_server_body; this builder adds nothing to it.
  c.request.body = http::Body::json(app::args::new_server_body(server));
  return c;
}

// The fields are sent just as the caller assembled them, and the id travels only in the path.
DirectoryCall update_server_call(std::string_view dir, std::string_view token, std::string_view id,
                                 const json::Object& fields) {
  auto c = call("update server failed: ", FailureText::body, "PATCH", server_path(dir, id), token);
  c.request.body = http::Body::json(json::write(json::Value(fields), {json::Style::compact, true}));
  return c;
}

DirectoryCall delete_server_call(std::string_view dir, std::string_view token, std::string_view id) {
  return call("delete server failed: ", FailureText::status, "DELETE", server_path(dir, id), token);
}

DirectoryCall list_admins_call(std::string_view dir, std::string_view token, std::string_view server_id) {
  return call("list admins failed: ", FailureText::status, "GET", server_path(dir, server_id) + "/admins", token);
}

// Adding takes a username while removal takes a uuid, so a caller needs the entry from this answer
// or from the admin list to remove someone later.
DirectoryCall add_admin_call(std::string_view dir, std::string_view token, std::string_view server_id,
                             std::string_view username) {
  auto c = call("add admin failed: ", FailureText::body, "POST", server_path(dir, server_id) + "/admins", token);
  c.request.body = http::Body::json(username_body(username));
  return c;
}

// Both ids are encoded separately: server "s1" and uuid "u 2" give "/servers/s1/admins/u%202".
DirectoryCall remove_admin_call(std::string_view dir, std::string_view token, std::string_view server_id,
                                std::string_view uuid) {
  return call("remove admin failed: ", FailureText::status, "DELETE",
              server_path(dir, server_id) + "/admins/" + segment(uuid), token);
}

DirectoryCall list_whitelist_call(std::string_view dir, std::string_view token, std::string_view server_id) {
  return call("list whitelist failed: ", FailureText::status, "GET", server_path(dir, server_id) + "/whitelist", token);
}

DirectoryCall add_whitelist_call(std::string_view dir, std::string_view token, std::string_view server_id,
                                 std::string_view username) {
  auto c = call("add whitelist failed: ", FailureText::body, "POST", server_path(dir, server_id) + "/whitelist", token);
  c.request.body = http::Body::json(username_body(username));
  return c;
}

// As with admins, the player is addressed by uuid, not by the username used for adding.
DirectoryCall remove_whitelist_call(std::string_view dir, std::string_view token, std::string_view server_id,
                                    std::string_view uuid) {
  return call("remove whitelist failed: ", FailureText::status, "DELETE",
              server_path(dir, server_id) + "/whitelist/" + segment(uuid), token);
}

// The key is used as it stands, so it must already have passed through directory_key; a trailing
// slash would produce "//auth/session".
http::Request session_exchange_request(std::string_view key, std::string_view account_token) {
  http::Request r;
  r.method = "POST";
  r.url = std::string(key) + "/auth/session";
  r.headers.add("Authorization", bearer(account_token));
  return r;
}

// Same path as the exchange, but the method is DELETE and the bearer is the session token itself,
// not the account token.
http::Request session_revoke_request(std::string_view key, std::string_view session_token) {
  http::Request r;
  r.method = "DELETE";
  r.url = std::string(key) + "/auth/session";
  r.headers.add("Authorization", bearer(session_token));
  return r;
}

// Client and call are taken by value so that the coroutine frame owns them while the request is in
// flight.
Task<Result<std::string>> run_directory_call(http::Client client, DirectoryCall call) {
  // Only the request is moved out; the prefix and the failure mode are still needed after the
  // answer arrives.
  auto sent = client.send(std::move(call.request));
  auto response = co_await std::move(sent);
  if (!response) co_return std::unexpected(std::move(response).error());
  if (response->ok()) co_return std::move(response->body);
  // Prefix and status form the whole message, such as "delete server failed: 404 Not Found", and
  // the body is ignored.
  if (call.failure == FailureText::status) co_return platform::fail(call.prefix + http::status_text(response->status));
  // An empty body still names what went wrong: the status.
  std::string text = platform::text::to_valid_utf8(response->body);
  // A body of nothing but whitespace counts as empty: status 500 with "\n" gives "create server
  // failed: HTTP 500 Internal Server Error". Other text is appended untrimmed.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) text = "HTTP " + http::status_text(response->status);
  co_return platform::fail(call.prefix + text);
}

namespace {

// Runs the call and decodes its 2xx body with `parse`.
template <class T, class Parse>
Task<Result<T>> run_and_decode(http::Client client, DirectoryCall call, Parse parse) {
  auto run = run_directory_call(std::move(client), std::move(call));
  auto body = co_await std::move(run);
  // Transport and status errors pass through unchanged; only a parse failure gets the decoding
  // message from decode_answer.
  if (!body) co_return std::unexpected(std::move(body).error());
  // `parse` sees a view of a body that dies with this frame, so the value it returns must own its
  // strings, as the records do.
  co_return decode_answer<T>(parse(*body));
}

// For calls whose success carries no record: the body of a 2xx answer is dropped unread, whatever
// it holds.
Task<Result<void>> run_without_answer(http::Client client, DirectoryCall call) {
  auto run = run_directory_call(std::move(client), std::move(call));
  auto body = co_await std::move(run);
  if (!body) co_return std::unexpected(std::move(body).error());
  co_return Result<void>{};
}

Result<Listings> servers_of(std::string_view body) {
  auto list = TRY(parse_list_response(body));
  // A member is not moved implicitly on return, so without std::move the whole vector would be
  // copied.
  return std::move(list.servers);
}

// Unwraps the answer object so that callers receive the entries alone.
Result<std::vector<WhitelistEntry>> players_of(std::string_view body) {
  auto list = TRY(parse_whitelist_list(body));
  return std::move(list.players);
}

}  // namespace

Task<Result<Listings>> directory_list_servers(http::Client client, std::string dir, std::optional<std::string> token,
                                              std::string query) {
  // Building can fail here, so the function is a coroutine itself and delivers that error through
  // its task before anything is sent.
  auto c = list_servers_call(dir, token, query);
  if (!c) co_return std::unexpected(std::move(c).error());
  auto run = run_and_decode<Listings>(std::move(client), std::move(*c), servers_of);
  auto result = co_await std::move(run);
  co_return result;
}

// The calls from here on build their request before they return, and the task they
// return owns it with the client: nothing of the caller's is read once it
// runs, so they hand that task on rather than wrap it in a frame of their own.
Task<Result<app::ServerListing>> directory_create_server(http::Client client, std::string dir, std::string token,
                                                         app::args::NewServer server) {
  // Success needs a listing in the body: a 2xx answer that parse_server_listing refuses is
  // reported as a decoding error, even though the directory accepted the request.
  return run_and_decode<app::ServerListing>(std::move(client), create_server_call(dir, token, server),
                                            app::parse_server_listing);
}

Task<Result<app::ServerListing>> directory_update_server(http::Client client, std::string dir, std::string token,
                                                         std::string id, json::Object fields) {
  // The answer is read as one complete listing, not as the set of changed fields.
  return run_and_decode<app::ServerListing>(std::move(client), update_server_call(dir, token, id, fields),
                                            app::parse_server_listing);
}

Task<Result<void>> directory_delete_server(http::Client client, std::string dir, std::string token, std::string id) {
  return run_without_answer(std::move(client), delete_server_call(dir, token, id));
}

Task<Result<AdminsList>> directory_list_admins(http::Client client, std::string dir, std::string token,
                                               std::string server_id) {
  // The record is returned whole, because the owner stands beside the administrators and would be
  // lost by unwrapping the list.
  return run_and_decode<AdminsList>(std::move(client), list_admins_call(dir, token, server_id), parse_admins_list);
}

Task<Result<AdminEntry>> directory_add_admin(http::Client client, std::string dir, std::string token,
                                             std::string server_id, std::string username) {
  return run_and_decode<AdminEntry>(std::move(client), add_admin_call(dir, token, server_id, username),
                                    parse_admin_entry);
}

Task<Result<void>> directory_remove_admin(http::Client client, std::string dir, std::string token,
                                          std::string server_id, std::string uuid) {
  return run_without_answer(std::move(client), remove_admin_call(dir, token, server_id, uuid));
}

Task<Result<std::vector<WhitelistEntry>>> directory_list_whitelist(http::Client client, std::string dir,
                                                                   std::string token, std::string server_id) {
  // The result type is the vector, not WhitelistListResponse, because players_of has already
  // unwrapped it.
  return run_and_decode<std::vector<WhitelistEntry>>(std::move(client), list_whitelist_call(dir, token, server_id),
                                                     players_of);
}

Task<Result<WhitelistEntry>> directory_add_whitelist(http::Client client, std::string dir, std::string token,
                                                     std::string server_id, std::string username) {
  return run_and_decode<WhitelistEntry>(std::move(client), add_whitelist_call(dir, token, server_id, username),
                                        parse_whitelist_entry);
}

Task<Result<void>> directory_remove_whitelist(http::Client client, std::string dir, std::string token,
                                              std::string server_id, std::string uuid) {
  // Nothing is decoded, so a caller that shows the whitelist has to update its own copy or list it
  // again.
  return run_without_answer(std::move(client), remove_whitelist_call(dir, token, server_id, uuid));
}

}  // namespace tarnavel::directory
