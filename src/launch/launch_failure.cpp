/*
 * Sorts a game-core error into the failure kind shown for it. launch_failure looks for a refused
 * address first, then visits the error's variant, handing downloads and loader errors to visitors
 * of their own. Variants that wrap a platform error mostly pass through inner, which prefers what
 * that error tells and falls back on a kind picked by the variant. The visitors have no catch-all,
 * so a new alternative needs a kind of its own here.
 */
#include "launch/launch_failure.hpp"

#include <cerrno>

#include "app/failure_kinds.hpp"
#include "corvane/net/http.hpp"
#include "corvane/net/network_error.hpp"
#include "platform/error/overload.hpp"
#include "platform/http/client.hpp"

namespace tarnavel::launch {
namespace {

using corvane::error::CoreError;
using corvane::error::DownloadError;
using corvane::error::LoaderError;
using platform::Failure;
using platform::Overload;
namespace kinds = app::kinds;

// The kind of a platform error inside a game-core variant: a status, a
// request that got no answer, the disk; `otherwise` when none tells.
Failure inner(const platform::Error& e, Failure otherwise) {
  // A recorded HTTP status comes first because it names the host, the file and the number, for
  // example "404", which the general sorting below is not asked for.
  if (const auto* status = e.find_detail<corvane::net::HttpStatus>())
    return kinds::http_status(app::host_of(status->url), std::to_string(status->status), app::file_of(status->url), "");
  Failure found = app::failure_of(e);
  // "other" means the error itself told nothing useful, so the caller's fallback is used. That
  // fallback is an argument and has been built by then, whether needed or not.
  return found.kind == "other" ? std::move(otherwise) : found;
}

// A document the game core could not read: a web page in its place, or
// data that is not what it should be.
Failure document(const std::string& text, std::string cause) {
  // The address is recovered from the error's text. When the text yields none, the failure still
  // counts as bad data, with host and file left empty; the cause is not passed on for a web page.
  if (auto read = corvane::net::read_json_failure(text)) {
    const std::string host = app::host_of(read->url), file = app::file_of(read->url);
    if (read->web_page) return kinds::web_page(host, file);
    return kinds::bad_data(host, file, std::move(cause));
  }
  return kinds::bad_data("", "", std::move(cause));
}

// A loader's list or profile that could not be read: a status or a host
// out of reach as such (naming the loader), else the list's own kind.
Failure loader_list_failure(const LoaderError::ApiError& v) {
  // Only an unreachable host is rebuilt, because inner knows no loader name to put in it;
  // v.subject adds that. A status or disk failure is returned as found, and a missing host becomes
  // empty text.
  Failure found = inner(v.fetch, kinds::loader_list(v.subject));
  if (found.kind != "unreachable") return found;
  const std::string* host = found.value("host");
  return kinds::unreachable(host ? *host : std::string(), v.subject);
}

Failure download_failure(const DownloadError& d) {
  using D = DownloadError;
  // For a connection error the fallback keeps the host of the variant's own URL, so the host is
  // still named when the wrapped error tells nothing. The plain Http variant has no such URL in
  // its fallback.
  return std::visit(
      Overload{
          [](const D::ChecksumMismatch& v) { return kinds::checksum(v.file); },
          [](const D::NoMirrorAvailable& v) { return kinds::no_source(v.text); },
          [](const D::Timeout&) { return kinds::stalled(""); },
          [](const D::Connection& v) { return inner(v.error, kinds::unreachable(app::host_of(v.url), "")); },
          [](const D::Io& v) { return inner(v.error, kinds::file_io("", "download")); },
          [](const D::Http& v) { return inner(v.error, kinds::unreachable("", "")); },
      },
      d.value);
}

Failure loader_failure(const LoaderError& l) {
  using L = LoaderError;
  return std::visit(Overload{
                        [](const L::InstallerDownloadFailed&) { return kinds::loader_download(); },
                        [](const L::InstallerNotFound&) { return kinds::loader_missing(); },
                        [](const L::ProfileNotFound&) { return kinds::loader_damaged(); },
                        [](const L::ProcessorFailed& v) {
                          // The exit code is optional: a code of 1 becomes "1", and no code
                          // becomes empty text.
                          return kinds::loader_step(v.processor, v.code ? std::to_string(*v.code) : "");
                        },
                        [](const L::ApiError& v) {
                          using K = L::ApiError::Kind;
                          // Only these two kinds are treated as a failed fetch, where v.fetch can
                          // tell more; the remaining kinds count as a damaged loader.
                          if (v.kind == K::ListUnavailable || v.kind == K::Unavailable) return loader_list_failure(v);
                          return kinds::loader_damaged();
                        },
                        [](const L::VersionNotFound&) { return kinds::unknown_loader_version(); },
                        [](const L::Archive&) { return kinds::archive("loader"); },
                        [](const L::Io& v) { return inner(v.error, kinds::file_io("", "loader")); },
                        [](const L::Http& v) { return inner(v.error, kinds::loader_download()); },
                        [](const L::Json& v) { return inner(v.error, kinds::bad_data("", "", "loader")); },
                    },
                    l.value);
}

}  // namespace

// The refused-address test reads the whole displayed text and must come before the visit, which
// would otherwise sort the same error as a download, loader or other failure by its variant.
Failure launch_failure(const CoreError& error) {
  using C = CoreError;
  // A refused hop, on whichever road and under whatever words: trying
  // again cannot help.
  if (auto hop = platform::http::refused_hop(error.display())) return kinds::refused_address(app::host_of(*hop));
  // Json and InvalidData give document() their text, from which it may recover the address, and
  // use its result only when the wrapped error has no kind of its own.
  return std::visit(
      Overload{
          [](const C::NoAuthenticator&) { return kinds::not_signed_in(); },
          [](const C::NoInternetNoCache&) { return kinds::offline(); },
          [](const C::GameDataNotReady&) { return kinds::not_prepared(); },
          [](const C::CorruptCache&) { return kinds::damaged_cache(); },
          [](const C::VersionNotFound& v) { return kinds::unknown_version(v.version); },
          [](const C::ProcessError& v) { return kinds::java_failed(v.java); },
          [](const C::Archive&) { return kinds::archive("game"); },
          [](const C::Download& v) { return download_failure(v.error); },
          [](const C::Loader& v) { return loader_failure(v.error); },
          [](const C::Io& v) { return inner(v.error, kinds::file_io("", "game")); },
          [](const C::Json& v) { return inner(v.error, document(platform::error_string(v.error), "json")); },
          [](const C::Http& v) { return inner(v.error, kinds::client_setup()); },
          [](const C::InvalidData& v) { return inner(v.fetch, document(v.text, "invalid")); },
      },
      error.value);
}

}  // namespace tarnavel::launch
