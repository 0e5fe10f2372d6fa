/*
 * Sends local files to a host as multipart/form-data, in three coroutines that share the same
 * steps: derive the host's address from the manifest URL, check that the local file opens, build
 * the form, post it with the bearer token. Two of them first get a client from guarded_client and
 * answer with JSON text; upload_server_file is handed its client and reports only success or
 * failure. A failed step ends the coroutine with its error, so no form is built for a file that
 * cannot be opened.
 */
#include "host/uploads.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/manifest_url.hpp"
#include "platform/http/body.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"

namespace tarnavel::host {

namespace http = platform::http;
using platform::fail;
using platform::Result;
using platform::runtime::Task;

std::string upload_file_name(std::string_view local_path, std::string_view fallback) {
  // Both separators count on every platform: "C:\mods\a.jar" gives "a.jar", while "mods/" leaves
  // an empty name and so yields the fallback.
  std::size_t cut = local_path.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? local_path : local_path.substr(cut + 1);
  if (last.empty() || last == "." || last == "..") return std::string(fallback);
  return platform::text::to_valid_utf8(last);
}

namespace {

// The file must open for reading as a regular file; the text is the file
// system's own ("No such file or directory", "Is a directory", ...).
Result<void> check_readable(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  struct stat st {};
  int rc = ::fstat(fd, &st);
  // close() may overwrite errno, so the value fstat left is kept first; closing before the checks
  // below means none of their returns leaks the descriptor.
  int err = errno;
  ::close(fd);
  if (rc != 0) return fail(std::strerror(err));
  // Opening a directory read-only succeeds on POSIX systems, so open() alone does not turn one
  // away.
  if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
  return {};
}

Result<http::Request> multipart_post(std::string url, const http::Multipart& form) {
  auto body = form.build();
  if (!body) return fail(body.error());
  return http::Request::post(std::move(url), std::move(*body));
}

Result<HostAddress> english_host_address(const std::string& manifest_url) {
  auto base = host_base_from_manifest_url(manifest_url);
  if (!base) return fail("cannot derive host base from manifest url");
  auto id = server_id_from_manifest_url(manifest_url);
  if (!id) return fail("cannot derive server id from manifest url");
  return HostAddress{std::move(*base), std::move(*id)};
}

}  // namespace

Task<Result<std::string>> upload_host_file(HostContext context, std::string manifest_url, std::string token,
                                           std::string path, std::string local_path) {
  auto guarding = guarded_client(context, manifest_url);
  auto client = co_await std::move(guarding);
  if (!client) co_return fail(client.error());
  CO_TRY(host, parse_manifest_url(manifest_url));
  CO_TRYV(check_readable(local_path));
  http::Multipart form;
  form.file("file", local_path, upload_file_name(local_path, "file.bin"));
  CO_TRY(url, host_fs_url(host.base, host.server_id, "/upload", path));
  CO_TRY(request, multipart_post(std::move(url), form));
  auto sending = send_with_bearer(std::move(*client), std::move(request), std::move(token));
  CO_TRYV(co_await std::move(sending));
  // The answer is JSON text and the response body is not used: reaching this line means the send
  // succeeded.
  co_return std::string("null");
}

Task<Result<std::string>> upload_server_asset(HostContext context, std::string manifest_url, std::string token,
                                              std::string kind, std::string local_path) {
  auto guarding = guarded_client(context, manifest_url);
  auto client = co_await std::move(guarding);
  if (!client) co_return fail(client.error());
  // The kind is put into the admin path as "/icon" or "/banner", so other text has to stop here,
  // before a URL is built from it.
  if (kind != "icon" && kind != "banner") co_return fail("invalid asset kind: " + kind);
  CO_TRY(host, english_host_address(manifest_url));
  CO_TRYV(check_readable(local_path));
  http::Multipart form;
  form.file("file", local_path, upload_file_name(local_path, "image.png"));
  CO_TRY(request, multipart_post(admin_url(host, "/" + kind), form));
  auto sending = send_with_bearer(std::move(*client), std::move(request), std::move(token));
  CO_TRY(response, co_await std::move(sending));
  auto doc = platform::json::parse(response.body);
  if (!doc) co_return fail(platform::Error("error decoding response body", doc.error()));
  const platform::json::Value* url = doc->find("url");
  if (!url || !url->is_string()) co_return fail("asset upload response missing url");
  // Writing the value back out keeps the answer JSON text: a url of a.png is returned with its
  // quotes, not as bare characters.
  co_return platform::json::write(*url);
}

Task<Result<void>> upload_server_file(http::Client client, ServerFileUpload file) {
  CO_TRY(host, english_host_address(file.manifest_url));
  CO_TRYV(check_readable(file.local_path));
  http::Multipart form;
  form.file("file", file.local_path, upload_file_name(file.local_path, "file.jar"));
  form.text("name", file.name);
  form.text("category", file.category);
  form.text("side", file.side);
  form.text("required", file.required ? "true" : "false");
  if (!file.relpath.empty()) form.text("relpath", file.relpath);
  CO_TRY(request, multipart_post(admin_url(host, "/files"), form));
  // The token is moved out of `file` only now, when the address and the form have already been
  // built from the other members.
  auto sending = send_with_bearer(std::move(client), std::move(request), std::move(file.access_token));
  CO_TRYV(co_await std::move(sending));
  co_return Result<void>{};
}

}  // namespace tarnavel::host
