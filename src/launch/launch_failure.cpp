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

// The kind of a platform error inside a game-core variant: a status, a
// request that got no answer, the disk; `otherwise` when none tells.
Failure inner(const platform::Error& e, Failure otherwise) {
  if (const auto* status = e.find_detail<corvane::net::HttpStatus>())
    return Failure{"http-status"}
        .with("host", app::host_of(status->url))
        .with("status", std::to_string(status->status))
        .with("file", app::file_of(status->url));
  Failure found = app::failure_of(e);
  return found.kind == "other" ? std::move(otherwise) : found;
}

// A document the game core could not read: a web page in its place, or
// data that is not what it should be.
Failure document(const std::string& text, std::string cause) {
  if (auto read = corvane::net::read_json_failure(text)) {
    const std::string host = app::host_of(read->url), file = app::file_of(read->url);
    if (read->web_page) return Failure{"web-page"}.with("host", host).with("file", file);
    return Failure{"bad-data"}.with("host", host).with("file", file).with("cause", std::move(cause));
  }
  return Failure{"bad-data"}.with("cause", std::move(cause));
}

Failure download_failure(const DownloadError& d) {
  using D = DownloadError;
  return std::visit(Overload{
                        [](const D::ChecksumMismatch& v) { return Failure{"checksum"}.with("file", v.file); },
                        [](const D::NoMirrorAvailable& v) { return Failure{"no-source"}.with("file", v.text); },
                        [](const D::Timeout&) { return Failure{"stalled"}; },
                        [](const D::Connection& v) { return Failure{"unreachable"}.with("host", app::host_of(v.url)); },
                        [](const D::Io& v) { return inner(v.error, Failure{"file-io"}.with("cause", "download")); },
                        [](const D::Http& v) { return inner(v.error, Failure{"unreachable"}); },
                    },
                    d.value);
}

Failure loader_failure(const LoaderError& l) {
  using L = LoaderError;
  return std::visit(Overload{
                        [](const L::InstallerDownloadFailed&) { return Failure{"loader-download"}; },
                        [](const L::InstallerNotFound&) { return Failure{"loader-missing"}; },
                        [](const L::ProfileNotFound&) { return Failure{"loader-damaged"}; },
                        [](const L::ProcessorFailed& v) {
                          return Failure{"loader-step"}
                              .with("processor", v.processor)
                              .with("code", v.code ? std::to_string(*v.code) : "");
                        },
                        [](const L::ApiError& v) {
                          using K = L::ApiError::Kind;
                          if (v.kind == K::ListUnavailable || v.kind == K::Unavailable)
                            return Failure{"loader-list"}.with("loader", v.subject);
                          return Failure{"loader-damaged"};
                        },
                        [](const L::VersionNotFound&) { return Failure{"unknown-loader-version"}; },
                        [](const L::Archive&) { return Failure{"archive"}.with("cause", "loader"); },
                        [](const L::Io& v) { return inner(v.error, Failure{"file-io"}.with("cause", "loader")); },
                        [](const L::Http& v) { return inner(v.error, Failure{"loader-download"}); },
                        [](const L::Json& v) { return inner(v.error, Failure{"bad-data"}.with("cause", "loader")); },
                    },
                    l.value);
}

}  // namespace

Failure launch_failure(const CoreError& error) {
  using C = CoreError;
  // A refused hop, on whichever road and under whatever words: trying
  // again cannot help.
  if (auto hop = platform::http::refused_hop(error.display()))
    return Failure{"refused-address"}.with("host", app::host_of(*hop));
  return std::visit(
      Overload{
          [](const C::NoAuthenticator&) { return Failure{"not-signed-in"}; },
          [](const C::NoInternetNoCache&) { return Failure{"offline"}; },
          [](const C::GameDataNotReady&) { return Failure{"not-prepared"}; },
          [](const C::CorruptCache&) { return Failure{"damaged-cache"}; },
          [](const C::VersionNotFound& v) { return Failure{"unknown-version"}.with("version", v.version); },
          [](const C::ProcessError&) { return Failure{"java-failed"}; },
          [](const C::Archive&) { return Failure{"archive"}.with("cause", "game"); },
          [](const C::Download& v) { return download_failure(v.error); },
          [](const C::Loader& v) { return loader_failure(v.error); },
          [](const C::Io& v) { return inner(v.error, Failure{"file-io"}.with("cause", "game")); },
          [](const C::Json& v) { return inner(v.error, document(platform::error_string(v.error), "json")); },
          [](const C::Http& v) { return inner(v.error, Failure{"client-setup"}); },
          [](const C::InvalidData& v) { return document(v.text, "invalid"); },
      },
      error.value);
}

}  // namespace tarnavel::launch
