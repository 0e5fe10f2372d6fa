/*
 * Turns operations on a remote server's files into single authorised HTTP requests and hands each
 * result back as JSON text. Each operation gives host_request a small builder; host_request runs
 * the guard, reads the host address from the manifest URL, calls the builder and sends the result
 * with the bearer token. Listing, reading and deleting carry the path in the query, while writing
 * and creating a folder carry it in a JSON body. The first step that fails ends the operation, and
 * its error is the answer.
 */
#include "host/file_manager.hpp"

#include "host/manifest_url.hpp"
#include "platform/json/codec.hpp"

namespace tarnavel::host {
struct FsFileRead {
  std::string content;
};
struct FsWrite {
  std::string content;
  std::string path;
};
struct FsPath {
  std::string path;
};
}  // namespace tarnavel::host

template <>
struct platform::json::Record<tarnavel::host::FsEntry> {
  using T = tarnavel::host::FsEntry;
  static constexpr std::string_view name = "FsEntry";
  // These keys are used in both directions: they are read from the host's listing and written
  // again in the text list_host_fs answers, so renaming one changes both sides.
  static constexpr auto fields = std::tuple{field("name", &T::name), field("dir", &T::dir), field("size", &T::size),
                                            field("mtime", &T::mtime)};
};
TARNAVEL_JSON_RECORD_CODEC(tarnavel::host::FsEntry)
TARNAVEL_JSON_RECORD_SHAPE(tarnavel::host::FsEntry)

template <>
struct platform::json::Record<tarnavel::host::FsFileRead> {
  static constexpr std::string_view name = "FsFileRead";
  static constexpr auto fields = std::tuple{field("content", &tarnavel::host::FsFileRead::content)};
};

template <>
struct platform::json::Record<tarnavel::host::FsWrite> {
  using T = tarnavel::host::FsWrite;
  static constexpr std::string_view name = "FsWrite";
  static constexpr auto fields = std::tuple{field("content", &T::content), field("path", &T::path)};
};

template <>
struct platform::json::Record<tarnavel::host::FsPath> {
  static constexpr std::string_view name = "FsPath";
  static constexpr auto fields = std::tuple{field("path", &tarnavel::host::FsPath::path)};
};

namespace tarnavel::host {

namespace json = platform::json;
namespace http = platform::http;
using platform::fail;
using platform::Result;
using platform::runtime::Task;

// The whole body is parsed before `entries` is looked up, so malformed JSON is a failure while a
// well-formed {} is an empty list.
Result<std::vector<FsEntry>> fs_entries_from_body(const std::string& body) {
  auto doc = json::parse(body);
  if (!doc) return fail(platform::Error("error decoding response body", doc.error()));
  const json::Value* entries = doc->find("entries");
  if (!entries) return std::vector<FsEntry>{};
  // A wrong value inside `entries` fails with the codec's own error, without the words put before
  // a parse failure above.
  return json::decode_value<std::vector<FsEntry>>(*entries);
}

Result<std::string> fs_content_from_body(const std::string& body) {
  auto read = json::decode<FsFileRead>(body);
  if (!read) return fail(platform::Error("error decoding response body", read.error()));
  return std::move(read->content);
}

namespace {

// The commands answer JSON text, so one without a value has to answer this literal; an empty
// string would not be valid JSON.
const std::string kNull = "null";

// The guard, the client and the host address, then one request; `build`
// makes the request from the host address.
template <class Build>
Task<Result<http::Response>> host_request(HostContext context, std::string manifest_url, std::string token,
                                          Build build) {
  // The guard gets a copy of manifest_url because the same text is parsed again below for the host
  // address.
  auto guarding = guarded_client(context, manifest_url);
  auto client = co_await std::move(guarding);
  if (!client) co_return fail(client.error());
  // Parsed only after the guard has approved, so a URL that is both refused and malformed reports
  // the guard's error.
  CO_TRY(host, parse_manifest_url(manifest_url));
  // The builder runs to its end within this call, so the reference to `host` it receives need not
  // outlive it. If it fails, nothing has been sent.
  CO_TRY(request, build(host));
  auto sending = send_with_bearer(std::move(*client), std::move(request), std::move(token));
  auto response = co_await std::move(sending);
  co_return response;
}

// For requests without a body: the path goes into the query, and an address that cannot be parsed
// is returned as the error.
Result<http::Request> fs_request(const HostAddress& host, std::string method, std::string_view suffix,
                                 const std::string& path) {
  auto url = host_fs_url(host.base, host.server_id, suffix, path);
  if (!url) return fail(url.error());
  http::Request r;
  r.method = std::move(method);
  r.url = std::move(*url);
  return r;
}

// This cannot fail, yet the builders that call it declare a Result as their return type, because
// host_request unwraps whatever a builder returns.
http::Request json_request(std::string method, std::string url, std::string body) {
  http::Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.body = http::Body::json(std::move(body));
  return r;
}

}  // namespace

Task<Result<std::string>> list_host_fs(HostContext context, std::string manifest_url, std::string token,
                                       std::string path) {
  // The builder holds its own copy of `path` and is itself passed by value, so the request can be
  // made after the guard's wait without referring back to this function's arguments.
  auto run = host_request(std::move(context), std::move(manifest_url), std::move(token),
                          [path](const HostAddress& host) { return fs_request(host, "GET", "", path); });
  CO_TRY(response, co_await std::move(run));
  CO_TRY(entries, fs_entries_from_body(response.body));
  // Encoded again from the decoded records, so members that FsEntry does not name are dropped; an
  // answer without `entries` becomes [].
  co_return json::encode(entries);
}

Task<Result<std::string>> read_host_file(HostContext context, std::string manifest_url, std::string token,
                                         std::string path) {
  auto run = host_request(std::move(context), std::move(manifest_url), std::move(token),
                          [path](const HostAddress& host) { return fs_request(host, "GET", "/read", path); });
  CO_TRY(response, co_await std::move(run));
  CO_TRY(content, fs_content_from_body(response.body));
  // The file's text becomes a JSON string, quotes included: a file holding hi answers "hi".
  co_return json::encode(content);
}

Task<Result<std::string>> write_host_file(HostContext context, std::string manifest_url, std::string token,
                                          std::string path, std::string content) {
  // FsWrite is filled by position, content before path, the reverse of this function's parameters.
  // Both are strings, so a swap would still compile.
  auto body = json::encode(FsWrite{std::move(content), std::move(path)});
  auto run = host_request(std::move(context), std::move(manifest_url), std::move(token),
                          [body](const HostAddress& host) -> Result<http::Request> {
                            return json_request("PUT", admin_url(host, "/fs/write"), body);
                          });
  // Only success is checked here: the body of a 2xx answer is dropped without being parsed.
  CO_TRYV(co_await std::move(run));
  co_return kNull;
}

Task<Result<std::string>> mkdir_host_path(HostContext context, std::string manifest_url, std::string token,
                                          std::string path) {
  auto body = json::encode(FsPath{std::move(path)});
  auto run = host_request(std::move(context), std::move(manifest_url), std::move(token),
                          [body](const HostAddress& host) -> Result<http::Request> {
                            return json_request("POST", admin_url(host, "/fs/mkdir"), body);
                          });
  CO_TRYV(co_await std::move(run));
  co_return kNull;
}

Task<Result<std::string>> delete_host_path(HostContext context, std::string manifest_url, std::string token,
                                           std::string path) {
  // The address is the same one list_host_fs reads; the method alone makes this a deletion.
  auto run = host_request(std::move(context), std::move(manifest_url), std::move(token),
                          [path](const HostAddress& host) { return fs_request(host, "DELETE", "", path); });
  CO_TRYV(co_await std::move(run));
  co_return kNull;
}

}  // namespace tarnavel::host
