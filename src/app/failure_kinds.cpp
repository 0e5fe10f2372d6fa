#include "app/failure_kinds.hpp"

#include <cerrno>

#include "app/credentials.hpp"
#include "platform/archive/archive_error.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/http/message.hpp"
#include "platform/json/decoder.hpp"
#include "platform/json/json.hpp"
#include "platform/url/percent.hpp"
#include "platform/url/url.hpp"
#include "platform/zip/zip_error.hpp"

namespace tarnavel::app {

const std::vector<FailureKind>& failure_kinds() {
  static const std::vector<FailureKind> kinds{
      {"other", {}, true},
      {"invalid-arguments", {}, false},
      {"unknown-command", {}, false},
      {"game-running", {}, false},
      {"not-signed-in", {}, true},
      {"offline", {}, true},
      {"unreachable", {"host"}, true},
      {"stalled", {"host"}, true},
      {"tls", {"host"}, true},
      {"refused-address", {"host"}, false},
      {"http-status", {"host", "status", "file"}, true},
      {"web-page", {"host", "file"}, true},
      {"bad-data", {"host", "file", "cause"}, true},
      {"checksum", {"file"}, true},
      {"no-source", {"file"}, true},
      {"disk-full", {}, true},
      {"file-io", {"path", "cause"}, true},
      {"linked-folder", {"path"}, true},
      {"archive", {"cause"}, true},
      {"not-prepared", {}, true},
      {"damaged-cache", {}, true},
      {"unknown-version", {"version"}, false},
      {"java-failed", {"path"}, false},
      {"loader-download", {"host"}, true},
      {"loader-missing", {}, true},
      {"loader-damaged", {}, true},
      {"loader-step", {"processor", "code"}, true},
      {"loader-list", {"loader"}, true},
      {"unknown-loader-version", {}, false},
      {"unsafe-file-name", {"path"}, false},
      {"unknown-category", {"category"}, false},
      {"plaintext-list", {}, false},
      {"not-a-pack", {}, false},
      {"pack-source", {}, false},
      {"instance-gone", {"name"}, false},
      {"client-setup", {}, false},
      {"keyring-silent", {}, true},
      {"no-keyring", {}, false},
  };
  return kinds;
}

std::string host_of(std::string_view url) {
  auto parsed = platform::url::Url::parse(url);
  return parsed ? parsed->host() : std::string();
}

std::string file_of(std::string_view url) {
  auto parsed = platform::url::Url::parse(url);
  if (!parsed) return {};
  std::string path = parsed->pathname();
  const auto slash = path.find_last_of('/');
  std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  return platform::url::percent_decode(leaf);
}

platform::Failure request_failure(int request_error_kind, std::string_view url) {
  using K = platform::http::ErrorKind;
  const std::string host = host_of(url);
  switch (static_cast<K>(request_error_kind)) {
    case K::timeout: return platform::Failure{"stalled"}.with("host", host);
    case K::tls: return platform::Failure{"tls"}.with("host", host);
    case K::refused_redirect: return platform::Failure{"refused-address"}.with("host", host);
    case K::invalid_request:
    case K::sink: return platform::Failure{"client-setup"};
    case K::resolve:
    case K::connect:
    case K::transport:
    case K::too_many_redirects:
    case K::bad_redirect: break;
  }
  return platform::Failure{"unreachable"}.with("host", host);
}

platform::Failure failure_of(const platform::Error& e) {
  if (const auto* f = e.find_detail<platform::Failure>()) return *f;
  if (const auto* c = e.find_detail<CredentialErrorKind>(); c && *c == CredentialErrorKind::no_answer)
    return platform::Failure{"keyring-silent"};
  if (const auto* c = e.find_detail<CredentialErrorKind>(); c && *c == CredentialErrorKind::no_keyring)
    return platform::Failure{"no-keyring"};
  if (const auto* r = e.find_detail<platform::http::RequestError>())
    return request_failure(static_cast<int>(r->kind), r->url);
  if (const auto* a = e.find_detail<platform::archive::ArchiveErrorKind>()) {
    using K = platform::archive::ArchiveErrorKind;
    if (*a == K::Io) return platform::Failure{"file-io"};
    if (*a == K::InvalidData) return platform::Failure{"unsafe-file-name"};
    return platform::Failure{"archive"};
  }
  if (const auto* z = e.find_detail<platform::zip::ZipErrorKind>())
    return platform::Failure{*z == platform::zip::ZipErrorKind::Io ? "file-io" : "archive"};
  if (const auto* n = e.find_detail<platform::fs::NotAFolder>(); n && (n->link || n->mount))
    return platform::Failure{"linked-folder"}.with("path", n->where.string());
  if (const auto* s = e.find_detail<platform::fs::SystemError>())
    return platform::Failure{s->code == ENOSPC || s->code == EDQUOT ? "disk-full" : "file-io"};
  if (const auto* errno_value = e.find_detail<int>(); errno_value && (*errno_value == ENOSPC || *errno_value == EDQUOT))
    return platform::Failure{"disk-full"};
  if (e.find_detail<platform::json::ErrorInfo>()) return platform::Failure{"bad-data"};
  return platform::Failure{"other"};
}

std::string failure_json(std::string_view text, const platform::Failure& failure) {
  namespace json = platform::json;
  json::Object values;
  for (const auto& [name, value] : failure.values) values.push_back(name, json::Value(value));
  return json::write(json::Value(json::Object{{"text", json::Value(std::string(text))},
                                              {"kind", json::Value(failure.kind)},
                                              {"values", json::Value(std::move(values))}}));
}

}  // namespace tarnavel::app
