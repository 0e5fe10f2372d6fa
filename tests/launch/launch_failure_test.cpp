#include "launch/launch_failure.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/net/http.hpp"
#include "corvane/net/network_error.hpp"

namespace tarnavel::launch {
namespace {

using corvane::error::CoreError;
using corvane::error::DownloadError;
using corvane::error::LoaderError;

// Each of the game core's failures answers one kind with the values its
// sentence names; a web page where a game document was expected is told by
// its body, whatever the parser said of it.
TEST(LaunchFailure, EachGameCoreErrorAnswersItsKind) {
  const std::string url = "http://meta.test:8080/v1/1.20.1.json";
  struct Case {
    CoreError error;
    std::string kind;
    std::vector<std::pair<std::string, std::string>> values;
  };
  const std::vector<Case> cases{
      {CoreError::InvalidData{corvane::net::json_failure_message(url, "expected value at line 1 column 1",
                                                                 "\r\n <html><body>Sign in</body></html>")},
       "web-page",
       {{"host", "meta.test:8080"}, {"file", "1.20.1.json"}}},
      {CoreError::InvalidData{corvane::net::json_failure_message(url, "missing field `id`", "{\"x\":1}")},
       "bad-data",
       {{"host", "meta.test:8080"}, {"file", "1.20.1.json"}, {"cause", "invalid"}}},
      {CoreError::VersionNotFound{"1.20.9"}, "unknown-version", {{"version", "1.20.9"}}},
      {CoreError::ProcessError{"cannot start /j/java: No such file or directory"}, "java-failed", {}},
      {CoreError::Archive{"natives.jar: truncated"}, "archive", {{"cause", "game"}}},
      {CoreError::io("cannot read x: Permission denied"), "file-io", {{"cause", "game"}}},
      {DownloadError{DownloadError::ChecksumMismatch{"client.jar", "aa", "bb"}}, "checksum", {{"file", "client.jar"}}},
      {DownloadError{DownloadError::Http{corvane::net::status_error("https://libs.test/a/x.jar", 503)}},
       "http-status",
       {{"host", "libs.test"}, {"status", "503"}, {"file", "x.jar"}}},
      // A refused hop is one kind on every road, under whatever words the
      // road puts before it: a document, a library's digest, a loader's
      // library, the installer's check, a game file.
      {CoreError::InvalidData{"GET " + url + ": redirect to http://plain.test/v.json refused: https to plain http"},
       "refused-address",
       {{"host", "plain.test"}}},
      {CoreError::InvalidData{"redirect to https://libs.test/a.jar.sha1 refused: more than 10 redirects, starting at "
                              "https://libs.test/a.jar.sha1"},
       "refused-address",
       {{"host", "libs.test"}}},
      {CoreError::InvalidData{"fetch of http://[::1%25lo]/a.jar refused: not an address this program can read "
                              "(/l/a.jar has no digest)"},
       "refused-address",
       {}},
      {LoaderError::io("cannot verify installer https://maven.test/f.jar: GET https://maven.test/f.jar.sha1: redirect "
                       "to http://plain.test/f.jar.sha1 refused: https to plain http"),
       "refused-address",
       {{"host", "plain.test"}}},
      {DownloadError{
           DownloadError::Io{platform::Error("redirect to http://plain.test/x.jar refused: https to plain http")}},
       "refused-address",
       {{"host", "plain.test"}}},
      {LoaderError::version_not_found("No Fabric builds available"), "unknown-loader-version", {}},
      {LoaderError{LoaderError::ProcessorFailed{"net.test:stamp:1.0", 1}},
       "loader-step",
       {{"processor", "net.test:stamp:1.0"}, {"code", "1"}}},
  };
  for (const Case& c : cases) {
    const platform::Failure f = launch_failure(c.error);
    EXPECT_EQ(f.kind, c.kind) << c.error.debug();
    EXPECT_EQ(f.values, c.values) << c.error.debug();
  }
}

}  // namespace
}  // namespace tarnavel::launch
