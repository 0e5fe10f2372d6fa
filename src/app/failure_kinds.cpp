/*
 * Maps the errors of lower layers to the named failures a command answers, and writes them as
 * JSON. failure_of searches the details attached to an error in a fixed order and stops at the
 * first match, so the order of its checks decides the kind. Request errors go on to
 * request_failure, which keeps only the host of the address. Failures made here come from the
 * constructors in kinds, which share one list with the table of failure_kinds.
 */
#include "app/failure_kinds.hpp"

#include <cerrno>

#include "app/credentials.hpp"
#include "platform/archive/archive_error.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/fs/path_text.hpp"
#include "platform/http/message.hpp"
#include "platform/json/decoder.hpp"
#include "platform/json/json.hpp"
#include "platform/url/percent.hpp"
#include "platform/url/url.hpp"
#include "platform/zip/zip_error.hpp"

namespace tarnavel::app {

namespace {

// The pointer carries only the tuple's type, so that Kinds can be deduced; it is null and never
// read. The expansion makes one entry per kind, in list order.
template <class... Kinds>
std::vector<FailureKindEntry> entries_of(const std::tuple<Kinds...>* /*list*/) {
  return {FailureKindEntry{Kinds::name, {Kinds::values.begin(), Kinds::values.end()}, Kinds::retry}...};
}

}  // namespace

const std::vector<FailureKindEntry>& failure_kinds() {
  // Built once, on the first call. The entries' names view static data, so they stay valid as long
  // as the table.
  static const std::vector<FailureKindEntry> table = entries_of(static_cast<const FailureKindList*>(nullptr));
  return table;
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
  // Decoded only after the cut, so an encoded slash (%2F) in the last name does not split it:
  // "/a/b%20c.jar" gives "b%20c.jar", then "b c.jar".
  return platform::url::percent_decode(leaf);
}

platform::Failure request_failure(int request_error_kind, std::string_view url) {
  using K = platform::http::ErrorKind;
  const std::string host = host_of(url);
  switch (static_cast<K>(request_error_kind)) {
    case K::stalled: return kinds::stalled(host);
    case K::tls: return kinds::tls(host);
    case K::refused_redirect:
    case K::too_many_redirects:
    case K::bad_redirect: return kinds::refused_address(host);
    case K::invalid_request:
    case K::sink: return kinds::client_setup();
    // A connection that could not be made in time, or an answer that did
    // not end within the request's budget, is a host out of reach.
    case K::timeout:
    case K::resolve:
    case K::connect:
    case K::transport: break;
  }
  // A number that matches no enumerator ends here too.
  return kinds::unreachable(host, "");
}

namespace {

// EDQUOT is a used-up quota: the user cannot write although the disk may have room.
bool disk_full(int code) { return code == ENOSPC || code == EDQUOT; }

}  // namespace

platform::Failure failure_of(const platform::Error& e) {
  if (const auto* f = e.find_detail<platform::Failure>()) return *f;
  if (const auto* c = e.find_detail<CredentialErrorKind>(); c && *c == CredentialErrorKind::no_answer)
    return kinds::keyring_silent();
  if (const auto* c = e.find_detail<CredentialErrorKind>(); c && *c == CredentialErrorKind::no_keyring)
    return kinds::no_keyring();
  // A chunk the response's sink refused is our own file's failure: the
  // error below it tells its kind.
  const auto* r = e.find_detail<platform::http::RequestError>();
  if (r && r->kind != platform::http::ErrorKind::sink) return request_failure(static_cast<int>(r->kind), r->url);
  const auto* s = e.find_detail<platform::fs::SystemError>();
  const auto* errno_value = e.find_detail<int>();
  // Asked before the archive, ZIP and file checks, so a disk that fills up during unpacking
  // answers disk-full, not archive or file-io.
  if ((s && disk_full(s->code)) || (errno_value && disk_full(*errno_value)) ||
      disk_full(platform::archive::archive_error_code(e)))
    return kinds::disk_full();
  if (const auto* a = platform::archive::archive_error_kind(e)) {
    using K = platform::archive::ArchiveErrorKind;
    if (*a == K::Io) return kinds::file_io("", "");
    if (*a == K::InvalidData) return kinds::unsafe_file_name("");
    return kinds::archive("");
  }
  if (const auto* z = e.find_detail<platform::zip::ZipErrorKind>())
    return *z == platform::zip::ZipErrorKind::Io ? kinds::file_io("", "") : kinds::archive("");
  // A NotAFolder with neither flag set falls through to the system error below.
  if (const auto* n = e.find_detail<platform::fs::NotAFolder>(); n && (n->link || n->mount))
    return kinds::linked_folder(n->where.string());
  if (s) return kinds::file_io(platform::fs::path_text(s->path), "");
  // Only a sink error gets this far, since line by line the checks above found no cause beneath
  // it.
  if (r) return kinds::client_setup();
  if (e.find_detail<platform::json::ErrorInfo>()) return kinds::bad_data("", "", "");
  return kinds::other();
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
