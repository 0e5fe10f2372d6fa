/*
 * Checks the exact strings that core errors produce: the sentence from display() and the
 * structured form from debug(). Tables pair an error value with its expected text and a loop
 * compares each row, so a change of wording shows up as a failing row. Download and loader errors
 * become a CoreError on the way, which puts their own prefix in front. The remaining tests cover
 * the border with the platform library: a CoreError turned into a platform::Error that still
 * carries it, and archive errors turned into core errors.
 */
#include "corvane/error/core_error.hpp"

#include <gtest/gtest.h>

#include "platform/archive/archive_error.hpp"

namespace {

using corvane::error::CoreError;
using corvane::error::DownloadError;
using corvane::error::LoaderError;
using D = DownloadError;
using L = LoaderError;

// The error field is a CoreError, so rows that give a DownloadError or LoaderError rely on the
// implicit conversion. That conversion is what yields the "download error: " prefix in one form
// and the Download(...) wrapper in the other.
struct Case {
  CoreError error;
  std::string display;
  std::string debug;
};

TEST(CoreError, DisplayAndDebugForms) {
  // Payload of the D::Io row; both forms show its message, quoted in debug. A platform error that
  // holds another is flattened by joining the messages, so "outer" around "inner" reads "outer:
  // inner" in the CoreError::Io row.
  platform::Error io("disk full");
  const std::vector<Case> cases = {
      {CoreError::NoAuthenticator{}, "no authenticator provided", "NoAuthenticator"},
      {CoreError::NoInternetNoCache{}, "no internet connection and no local cache available", "NoInternetNoCache"},
      {CoreError::NoInternetNoCache{"SSL certificate problem: self-signed certificate"},
       "no internet connection and no local cache available (connectivity check: SSL certificate problem: "
       "self-signed certificate)",
       "NoInternetNoCache (connectivity check: SSL certificate problem: self-signed certificate)"},
      {CoreError::GameDataNotReady{}, "game data not ready: call download_game first", "GameDataNotReady"},
      {CoreError::CorruptCache{""}, "corrupt local cache: ", "CorruptCache(\"\")"},
      {CoreError::VersionNotFound{"1.2.3"}, "version '1.2.3' not found in Mojang manifest",
       "VersionNotFound(\"1.2.3\")"},
      {CoreError::ProcessError{"a\"b\\c\n"}, "Java process error: a\"b\\c\n", "ProcessError(\"a\\\"b\\\\c\\n\")"},
      {CoreError::Archive{"bad"}, "archive error: bad", "Archive(\"bad\")"},
      {DownloadError{D::Timeout{}}, "download error: request timed out", "Download(Timeout)"},
      {DownloadError{D::ChecksumMismatch{"a.jar", "x", "y"}},
       "download error: checksum mismatch for 'a.jar': expected x, got y",
       "Download(ChecksumMismatch { file: \"a.jar\", expected: \"x\", actual: \"y\" })"},
      {DownloadError{D::Connection{"u", "network error"}}, "download error: could not reach u (network error)",
       "Download(Connection { url: \"u\", detail: \"network error\" })"},
      {DownloadError{D::NoMirrorAvailable{"f"}}, "download error: no mirror available for: f",
       "Download(NoMirrorAvailable(\"f\"))"},
      {DownloadError{D::Io{io}}, "download error: IO error: disk full", "Download(Io(\"disk full\"))"},
      {DownloadError{D::Http{platform::Error("boom")}}, "download error: HTTP error: boom", "Download(Http(\"boom\"))"},
      {LoaderError{L::ProcessorFailed{"p", std::nullopt}},
       "loader error: forge processor 'p' failed with exit code None",
       "Loader(ProcessorFailed { processor: \"p\", code: None })"},
      {LoaderError{L::ProcessorFailed{"x", -1}}, "loader error: forge processor 'x' failed with exit code Some(-1)",
       "Loader(ProcessorFailed { processor: \"x\", code: Some(-1) })"},
      {LoaderError{L::ProfileNotFound{}}, "loader error: install_profile.json not found in installer JAR",
       "Loader(ProfileNotFound)"},
      {LoaderError{L::InstallerNotFound{"/a"}}, "loader error: installer JAR not found at: /a",
       "Loader(InstallerNotFound(\"/a\"))"},
      {LoaderError{L::InstallerDownloadFailed{"t"}}, "loader error: installer download failed: t",
       "Loader(InstallerDownloadFailed(\"t\"))"},
      {LoaderError{L::ApiError::unavailable("t")}, "loader error: loader API error: t", "Loader(ApiError(\"t\"))"},
      {LoaderError{L::VersionNotFound{"t"}}, "loader error: loader version not found: t",
       "Loader(VersionNotFound(\"t\"))"},
      {LoaderError{L::Archive{"t"}}, "loader error: archive error: t", "Loader(Archive(\"t\"))"},
      {LoaderError{L::Json{platform::Error("j")}}, "loader error: JSON error: j", "Loader(Json(\"j\"))"},
      {CoreError::Io{platform::Error("outer", platform::Error("inner"))}, "IO error: outer: inner",
       "Io(\"outer: inner\")"},
      {CoreError::Json{platform::Error("eof")}, "JSON error: eof", "Json(\"eof\")"},
      {CoreError::Http{platform::Error("h")}, "HTTP error: h", "Http(\"h\")"},
      {CoreError::InvalidData{"\x01"}, "invalid data: \x01", "InvalidData(\"\\u{1}\")"},
  };
  // EXPECT rather than ASSERT lets the loop carry on after a mismatch, so one run reports every
  // wrong row.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

// The message of the converted error is the display text, and the CoreError itself travels along
// as a typed detail. Code that holds just a platform::Error can therefore still get back to the
// exact kind.
TEST(CoreError, ConvertsToPlatformErrorKeepingItself) {
  CoreError e = DownloadError{D::Timeout{}};
  platform::Error pe = e.to_error();
  EXPECT_EQ(pe.message(), "download error: request timed out");
  // detail() hands back a pointer, so the test must stop here on null before the next line follows
  // it.
  ASSERT_NE(pe.detail<CoreError>(), nullptr);
  EXPECT_EQ(pe.detail<CoreError>()->debug(), "Download(Timeout)");
}

// Each kind of loader API error reads as the sentence the loaders wrote.
TEST(CoreError, LoaderApiErrorKindsReadAsTheirSentences) {
  using A = L::ApiError;
  using K = A::Kind;
  // The text is the bare sentence without any prefix. Where a builder takes a trailing reason, an
  // empty one drops the parentheses too: "no version at /v" with "" stays as it is, and with "a;
  // b" becomes "no version at /v (a; b)".
  const struct {
    A error;
    std::string text;
  } cases[] = {
      {A::unavailable("HTTP 503"), "HTTP 503"},
      {A::list_unavailable("Forge", "HTTP 404"), "Forge version list unavailable: HTTP 404"},
      {A::of(K::NoVersionId), "Could not determine version ID from install_profile.json"},
      {A::of(K::NoVersionJson), "version.json not found in installer JAR"},
      {A::of(K::NotInstalled), "not installed"},
      {A::no_version_made("no version at /v", ""), "no version at /v"},
      {A::no_version_made("no version at /v", "a; b"), "no version at /v (a; b)"},
      {A::install_left_files("NeoForge", "2 files missing", ""), "NeoForge install finished but 2 files missing"},
      {A::install_left_files("Forge", "x missing", "c"), "Forge install finished but x missing (c)"},
      {A::build_damaged("Fabric build 0.15", "a.jar damaged", "HTTP 500"),
       "Fabric build 0.15: a.jar damaged; it cannot be installed again: HTTP 500"},
      {A::library_unaddressed("/l/x.jar"), "loader library /l/x.jar is missing and has no download address"},
  };
  // Each sentence is checked alone and then inside a LoaderError, which adds "loader API error: ".
  // A CoreError around that would add "loader error: " once more, as the row for unavailable("t")
  // in the first table shows.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(LoaderError{c.error}.display(), "loader API error: " + c.text);
  }
}

// Four archive kinds land in three core kinds: Io and CorruptData both become Io, while Archive
// and InvalidData keep their names. The message passes through unchanged. The debug form is
// compared because it shows the chosen kind next to the message.
TEST(CoreError, ArchiveErrorsMapOneToOne) {
  using platform::archive::archive_error;
  using K = platform::archive::ArchiveErrorKind;
  using corvane::error::from_archive_error;
  EXPECT_EQ(from_archive_error(archive_error(K::Io, "cannot open f")).debug(), "Io(\"cannot open f\")");
  EXPECT_EQ(from_archive_error(archive_error(K::CorruptData, "bad data")).debug(), "Io(\"bad data\")");
  EXPECT_EQ(from_archive_error(archive_error(K::Archive, "bad zip")).debug(), "Archive(\"bad zip\")");
  EXPECT_EQ(from_archive_error(archive_error(K::InvalidData, "bad coordinate")).debug(),
            "InvalidData(\"bad coordinate\")");
}

}  // namespace
