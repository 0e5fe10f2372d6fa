/*
 * Turns the three error variants into text by visiting the alternative each one holds. Errors
 * nest, and so do their texts: CoreError calls display() or debug() on the download or loader
 * error inside it and adds its own prefix or variant name. A CoreError holding a download Timeout
 * displays as "download error: request timed out" and has the debug form "Download(Timeout)". The
 * file also links these types to platform::Error, outwards through to_error() and inwards through
 * from_archive_error().
 */
#include "corvane/error/core_error.hpp"

#include <fmt/format.h>

#include "platform/archive/archive_error.hpp"
#include "platform/error/overload.hpp"
#include "platform/text/quote.hpp"

namespace corvane::error {
namespace {

using platform::Overload;
using platform::text::debug_quote;

// Errors held as a payload appear in both forms through this one text, so their details never show
// up in a display or debug string.
std::string text_of(const platform::Error& e) { return platform::error_string(e); }

// The connectivity check's TLS failure after an offline error, when known.
std::string tls_note(const std::string& why) {
  // The leading space belongs to the note, so callers append it directly and an empty reason
  // leaves their text unchanged.
  return why.empty() ? std::string() : " (connectivity check: " + why + ")";
}

// Debug forms of the three shapes of variant.
std::string tuple1(std::string_view name, std::string_view payload_debug) {
  // The payload must already be in debug form: nested errors pass their own debug() here, while
  // plain text goes through quoted1, which quotes it first.
  return fmt::format("{}({})", name, payload_debug);
}
std::string quoted1(std::string_view name, std::string_view text) { return tuple1(name, debug_quote(text)); }
std::string error1(std::string_view name, const platform::Error& e) { return quoted1(name, text_of(e)); }

}  // namespace

std::string DownloadError::display() const {
  using D = DownloadError;
  // std::visit needs the same return type from every lambda, which is why fixed texts are wrapped
  // in std::string. There is no catch-all lambda, so a new alternative does not compile until it
  // gets a text here and in debug().
  return std::visit(Overload{
                        [](const D::ChecksumMismatch& v) {
                          return fmt::format("checksum mismatch for '{}': expected {}, got {}", v.file, v.expected,
                                             v.actual);
                        },
                        [](const D::NoMirrorAvailable& v) { return "no mirror available for: " + v.text; },
                        [](const D::Timeout&) { return std::string("request timed out"); },
                        [](const D::Connection& v) { return fmt::format("could not reach {} ({})", v.url, v.detail); },
                        [](const D::Io& v) { return "IO error: " + text_of(v.error); },
                        [](const D::Http& v) { return "HTTP error: " + text_of(v.error); },
                    },
                    value);
}

std::string DownloadError::debug() const {
  using D = DownloadError;
  return std::visit(Overload{
                        [](const D::ChecksumMismatch& v) {
                          // Doubled braces are fmt's escape for one literal brace, so the result
                          // reads ChecksumMismatch { file: ..., expected: ..., actual: ... }.
                          return fmt::format("ChecksumMismatch {{ file: {}, expected: {}, actual: {} }}",
                                             debug_quote(v.file), debug_quote(v.expected), debug_quote(v.actual));
                        },
                        [](const D::NoMirrorAvailable& v) { return quoted1("NoMirrorAvailable", v.text); },
                        [](const D::Timeout&) { return std::string("Timeout"); },
                        [](const D::Connection& v) {
                          // The request's own error is left out here and in display(); code that
                          // needs to know how the request ended must read the field.
                          return fmt::format("Connection {{ url: {}, detail: {} }}", debug_quote(v.url),
                                             debug_quote(v.detail));
                        },
                        [](const D::Io& v) { return error1("Io", v.error); },
                        [](const D::Http& v) { return error1("Http", v.error); },
                    },
                    value);
}

namespace {
// An exit code of 1 gives "Some(1)" and an absent one gives "None". ProcessorFailed uses this in
// its display text too, so a user may read "failed with exit code None".
std::string exit_code_debug(const std::optional<std::int32_t>& code) {
  return code ? fmt::format("Some({})", *code) : std::string("None");
}

// " (the causes)" after a failure's sentence, nothing when there are none.
std::string causes_note(const std::string& causes) { return causes.empty() ? std::string() : " (" + causes + ")"; }
}  // namespace

// Both display() and debug() of LoaderError use this sentence, so neither prints the kind's name;
// callers that must tell the cases apart compare kind. Which of subject, detail and cause must be
// filled depends on the kind, and the static makers in the header set the right ones.
std::string LoaderError::ApiError::text() const {
  switch (kind) {
    case Kind::Unavailable: return cause;
    case Kind::ListUnavailable: return subject + " version list unavailable: " + cause;
    case Kind::NoVersionId: return "Could not determine version ID from install_profile.json";
    case Kind::NoVersionJson: return "version.json not found in installer JAR";
    case Kind::NotInstalled: return "not installed";
    // Here subject is a whole sentence, not a name, and the causes follow in parentheses only when
    // there are some.
    case Kind::NoVersionMade: return subject + causes_note(cause);
    // The detail continues the sentence after "but", so it needs its own verb: subject "quilt",
    // detail "a.jar is missing" and cause "timeout" give "quilt install finished but a.jar is
    // missing (timeout)".
    case Kind::InstallLeftFiles: return subject + " install finished but " + detail + causes_note(cause);
    // The cause is appended without the empty check of causes_note, so this kind needs a cause
    // that is not empty.
    case Kind::BuildDamaged: return subject + ": " + detail + "; it cannot be installed again: " + cause;
    case Kind::LibraryUnaddressed: return "loader library " + subject + " is missing and has no download address";
  }
  // Reached only if kind holds a value outside the enumerators. With no default label above,
  // compilers can warn when a new kind has no case.
  return cause;
}

// Prefixes name the layer that failed, and CoreError puts "loader error: " before them, so an Io
// failure in a loader reads "loader error: IO error: ...".
std::string LoaderError::display() const {
  using L = LoaderError;
  return std::visit(
      Overload{
          [](const L::InstallerDownloadFailed& v) { return "installer download failed: " + v.text; },
          [](const L::InstallerNotFound& v) { return "installer JAR not found at: " + v.path; },
          [](const L::ProfileNotFound&) { return std::string("install_profile.json not found in installer JAR"); },
          [](const L::ProcessorFailed& v) {
            return fmt::format("forge processor '{}' failed with exit code {}", v.processor, exit_code_debug(v.code));
          },
          [](const L::ApiError& v) { return "loader API error: " + v.text(); },
          [](const L::VersionNotFound& v) { return "loader version not found: " + v.text; },
          [](const L::Archive& v) { return "archive error: " + v.text; },
          [](const L::Io& v) { return "IO error: " + text_of(v.error); },
          [](const L::Http& v) { return "HTTP error: " + text_of(v.error); },
          [](const L::Json& v) { return "JSON error: " + text_of(v.error); },
      },
      value);
}

std::string LoaderError::debug() const {
  using L = LoaderError;
  // Alternatives with a single text or error take the Name(payload) form, ProcessorFailed with its
  // two fields takes the braces form, and the empty ProfileNotFound is its bare name.
  return std::visit(Overload{
                        [](const L::InstallerDownloadFailed& v) { return quoted1("InstallerDownloadFailed", v.text); },
                        [](const L::InstallerNotFound& v) { return quoted1("InstallerNotFound", v.path); },
                        [](const L::ProfileNotFound&) { return std::string("ProfileNotFound"); },
                        [](const L::ProcessorFailed& v) {
                          return fmt::format("ProcessorFailed {{ processor: {}, code: {} }}", debug_quote(v.processor),
                                             exit_code_debug(v.code));
                        },
                        [](const L::ApiError& v) { return quoted1("ApiError", v.text()); },
                        [](const L::VersionNotFound& v) { return quoted1("VersionNotFound", v.text); },
                        [](const L::Archive& v) { return quoted1("Archive", v.text); },
                        [](const L::Io& v) { return error1("Io", v.error); },
                        [](const L::Http& v) { return error1("Http", v.error); },
                        [](const L::Json& v) { return error1("Json", v.error); },
                    },
                    value);
}

std::string CoreError::display() const {
  using C = CoreError;
  return std::visit(
      Overload{
          [](const C::NoAuthenticator&) { return std::string("no authenticator provided"); },
          [](const C::NoInternetNoCache& v) {
            // The note lands in the debug form as well, so that form equals "NoInternetNoCache"
            // only when no TLS failure was recorded.
            return "no internet connection and no local cache available" + tls_note(v.tls_failure);
          },
          [](const C::GameDataNotReady&) { return std::string("game data not ready: call download_game first"); },
          [](const C::CorruptCache& v) { return "corrupt local cache: " + v.text; },
          [](const C::VersionNotFound& v) {
            // Carries the bare version and builds the sentence here, whereas the loader's
            // VersionNotFound holds a text that is only prefixed.
            return fmt::format("version '{}' not found in Mojang manifest", v.version);
          },
          [](const C::ProcessError& v) { return "Java process error: " + v.text; },
          [](const C::Archive& v) { return "archive error: " + v.text; },
          [](const C::Download& v) { return "download error: " + v.error.display(); },
          [](const C::Loader& v) { return "loader error: " + v.error.display(); },
          [](const C::Io& v) { return "IO error: " + text_of(v.error); },
          [](const C::Json& v) { return "JSON error: " + text_of(v.error); },
          [](const C::Http& v) { return "HTTP error: " + text_of(v.error); },
          [](const C::InvalidData& v) { return "invalid data: " + v.text; },
      },
      value);
}

// Nesting keeps alternatives of the same name apart: a loader's failure reads
// Loader(VersionNotFound(...)), the core's own VersionNotFound(...). The Java path of ProcessError
// and the fetch error of InvalidData appear in neither form.
std::string CoreError::debug() const {
  using C = CoreError;
  return std::visit(Overload{
                        [](const C::NoAuthenticator&) { return std::string("NoAuthenticator"); },
                        [](const C::NoInternetNoCache& v) { return "NoInternetNoCache" + tls_note(v.tls_failure); },
                        [](const C::GameDataNotReady&) { return std::string("GameDataNotReady"); },
                        [](const C::CorruptCache& v) { return quoted1("CorruptCache", v.text); },
                        [](const C::VersionNotFound& v) { return quoted1("VersionNotFound", v.version); },
                        [](const C::ProcessError& v) { return quoted1("ProcessError", v.text); },
                        [](const C::Archive& v) { return quoted1("Archive", v.text); },
                        [](const C::Download& v) { return tuple1("Download", v.error.debug()); },
                        [](const C::Loader& v) { return tuple1("Loader", v.error.debug()); },
                        [](const C::Io& v) { return error1("Io", v.error); },
                        [](const C::Json& v) { return error1("Json", v.error); },
                        [](const C::Http& v) { return error1("Http", v.error); },
                        [](const C::InvalidData& v) { return quoted1("InvalidData", v.text); },
                    },
                    value);
}

// The message is fixed when this is called. Code that receives the platform::Error should take the
// variant from its detail rather than match on the message, which drops the distinction between
// kinds.
platform::Error CoreError::to_error() const { return platform::Error(display()).with_detail(*this); }

CoreError from_archive_error(const platform::Error& e) {
  using K = platform::archive::ArchiveErrorKind;
  // A null kind means the error carries no archive kind, so both tests check the pointer before
  // reading it, and such errors fall through to Io.
  const K* kind = platform::archive::archive_error_kind(e);
  if (kind && *kind == K::Archive) return CoreError::Archive{text_of(e)};
  if (kind && *kind == K::InvalidData) return CoreError::InvalidData{text_of(e)};
  // Builds a new error from the text alone, so a detail attached to the original does not travel
  // with the Io failure.
  return CoreError::Io{platform::Error(text_of(e))};
}

}  // namespace corvane::error
