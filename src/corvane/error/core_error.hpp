// The failures of every game-core operation: CoreError, with the downloader's
// DownloadError and the loader installers' LoaderError inside it. Each has a
// display text (what a user reads) and a debug form (variant name and
// payload). Plain values: they own their texts and can cross threads.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include "platform/error/error.hpp"

namespace corvane::error {

struct DownloadError {
  struct ChecksumMismatch {
    std::string file, expected, actual;
  };
  struct NoMirrorAvailable {
    std::string text;
  };
  struct Timeout {};
  struct Connection {
    std::string url, detail;
    // The request's failure, whose RequestError tells how it ended.
    platform::Error error = {};
  };
  struct Io {
    platform::Error error;
  };
  struct Http {
    platform::Error error;
  };
  using Value = std::variant<ChecksumMismatch, NoMirrorAvailable, Timeout, Connection, Io, Http>;
  Value value;

  std::string display() const;
  std::string debug() const;
};

struct LoaderError {
  struct InstallerDownloadFailed {
    std::string text;
  };
  struct InstallerNotFound {
    std::string path;
  };
  struct ProfileNotFound {};
  struct ProcessorFailed {
    std::string processor;
    std::optional<std::int32_t> code;
  };
  // A loader's service or installer that did not give what an install
  // needs. The kind says which, so a caller knows whether a kept build can
  // still be played, an install run again or nothing done; text() is what a
  // user reads.
  struct ApiError {
    enum class Kind {
      Unavailable,         // the `subject` service's list or profile could not be read (`cause`, `fetch`)
      ListUnavailable,     // the `subject` loader's version list could not be read (`cause`, `fetch`)
      NoVersionId,         // the installer's profile names no version
      NoVersionJson,       // the installer JAR holds no version.json
      NotInstalled,        // the build's version document is absent
      NoVersionMade,       // the install made no version document (`subject` names it; `cause` the failures met)
      InstallLeftFiles,    // the `subject` loader's install left `detail` unsound (`cause` the failures met)
      BuildDamaged,        // the `subject` build is damaged (`detail`) and cannot be installed again (`cause`)
      LibraryUnaddressed,  // the `subject` library is missing and has no download address
    };
    Kind kind = Kind::Unavailable;
    std::string subject;
    std::string detail;
    std::string cause;

    // The fetch's failure, for a list or a profile that could not be read
    // (its detail tells a status or a request's failure; empty otherwise).
    platform::Error fetch = {};

    // `loader` names the service; the text is the cause alone.
    static ApiError unavailable(std::string cause, std::string loader = {}, platform::Error fetch = {}) {
      return {Kind::Unavailable, std::move(loader), {}, std::move(cause), std::move(fetch)};
    }
    static ApiError list_unavailable(std::string loader, std::string cause, platform::Error fetch = {}) {
      return {Kind::ListUnavailable, std::move(loader), {}, std::move(cause), std::move(fetch)};
    }
    static ApiError of(Kind kind) { return {kind, {}, {}, {}}; }
    static ApiError no_version_made(std::string sentence, std::string causes) {
      return {Kind::NoVersionMade, std::move(sentence), {}, std::move(causes)};
    }
    static ApiError install_left_files(std::string loader, std::string left, std::string causes) {
      return {Kind::InstallLeftFiles, std::move(loader), std::move(left), std::move(causes)};
    }
    static ApiError build_damaged(std::string build, std::string damage, std::string cause) {
      return {Kind::BuildDamaged, std::move(build), std::move(damage), std::move(cause)};
    }
    static ApiError library_unaddressed(std::string path) {
      return {Kind::LibraryUnaddressed, std::move(path), {}, {}};
    }

    std::string text() const;
  };
  struct VersionNotFound {
    std::string text;
  };
  struct Archive {
    std::string text;
  };
  struct Io {
    platform::Error error;
  };
  struct Http {
    platform::Error error;
  };
  struct Json {
    platform::Error error;
  };
  using Value = std::variant<InstallerDownloadFailed, InstallerNotFound, ProfileNotFound, ProcessorFailed, ApiError,
                             VersionNotFound, Archive, Io, Http, Json>;
  Value value;

  // An Io failure told by a text alone, and a version not found.
  static LoaderError io(std::string text) { return LoaderError{Io{platform::Error(std::move(text))}}; }
  static LoaderError version_not_found(std::string text) { return LoaderError{VersionNotFound{std::move(text)}}; }

  std::string display() const;
  std::string debug() const;
};

struct CoreError {
  struct NoAuthenticator {};
  struct NoInternetNoCache {
    // Why the connectivity check's TLS set-up failed, when it did; shown in
    // parentheses after the texts. Empty: nothing is added.
    std::string tls_failure = {};
  };
  struct GameDataNotReady {};
  struct CorruptCache {
    std::string text;
  };
  struct VersionNotFound {
    std::string version;
  };
  struct ProcessError {
    std::string text;
    std::string java = {};  // the Java that was to start
  };
  struct Archive {
    std::string text;
  };
  struct Download {
    DownloadError error;
  };
  struct Loader {
    LoaderError error;
  };
  struct Io {
    platform::Error error;
  };
  struct Json {
    platform::Error error;
  };
  struct Http {
    platform::Error error;
  };
  struct InvalidData {
    std::string text;
    // The fetch's failure when the data is a document that could not be
    // fetched: its detail tells a status or a request's failure.
    platform::Error fetch = {};
  };
  using Value = std::variant<NoAuthenticator, NoInternetNoCache, GameDataNotReady, CorruptCache, VersionNotFound,
                             ProcessError, Archive, Download, Loader, Io, Json, Http, InvalidData>;
  Value value;

  // Any variant converts implicitly, as do the two inner error types.
  template <class V>
    requires std::is_constructible_v<Value, V&&>
  CoreError(V&& v) : value(std::forward<V>(v)) {}                // NOLINT
  CoreError(DownloadError e) : value(Download{std::move(e)}) {}  // NOLINT
  CoreError(LoaderError e) : value(Loader{std::move(e)}) {}      // NOLINT

  // An Io failure told by a text alone.
  static CoreError io(std::string text) { return Io{platform::Error(std::move(text))}; }

  std::string display() const;
  std::string debug() const;
  // A platform::Error whose message is the display text; the CoreError
  // itself rides along as the error's detail.
  platform::Error to_error() const;
};

template <class T>
using CoreResult = std::expected<T, CoreError>;

inline std::unexpected<CoreError> core_fail(CoreError e) { return std::unexpected<CoreError>(std::move(e)); }

// An error of platform::archive: its Archive and InvalidData kinds map onto
// the kinds of the same names, every other error onto Io.
CoreError from_archive_error(const platform::Error& e);

}  // namespace corvane::error
