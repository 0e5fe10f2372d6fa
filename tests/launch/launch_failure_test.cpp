#include "launch/launch_failure.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "corvane/net/http.hpp"
#include "corvane/net/network_error.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/http/message.hpp"

namespace tarnavel::launch {
namespace {

using corvane::error::CoreError;
using corvane::error::DownloadError;
using corvane::error::LoaderError;

// Each of the game core's failures answers one kind with the values its
// sentence names; a web page where a game document was expected is told by
// its body, whatever the parser said of it.
TEST(LaunchFailure, EachGameCoreErrorAnswersItsKind) {
  using platform::http::ErrorKind;
  const std::string url = "http://meta.test:8080/v1/1.20.1.json";
  const std::string lib = "https://libs.test/x.jar";
  // A request that got no answer, as the client fails it.
  const auto no_answer = [](ErrorKind kind, const std::string& to) {
    return platform::Error("request to " + to + " failed").with_detail(platform::http::RequestError{kind, to});
  };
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
      {CoreError::ProcessError{"cannot start /j/java: No such file or directory", "/j/java"},
       "java-failed",
       {{"path", "/j/java"}}},
      {CoreError::Archive{"natives.jar: truncated"}, "archive", {{"cause", "game"}}},
      {CoreError::io("cannot read x: Permission denied"), "file-io", {{"cause", "game"}}},
      {DownloadError{DownloadError::ChecksumMismatch{"client.jar", "aa", "bb"}}, "checksum", {{"file", "client.jar"}}},
      {DownloadError{DownloadError::Http{corvane::net::status_error("https://libs.test/a/x.jar", 503)}},
       "http-status",
       {{"host", "libs.test"}, {"status", "503"}, {"file", "x.jar"}}},
      // A document asked for answers its status, wherever it was asked for.
      {CoreError::InvalidData{"GET " + url + ": HTTP 500 Internal Server Error", corvane::net::status_error(url, 500)},
       "http-status",
       {{"host", "meta.test:8080"}, {"status", "500"}, {"file", "1.20.1.json"}}},
      {CoreError::InvalidData{"GET " + url + ": request failed", no_answer(ErrorKind::connect, url)},
       "unreachable",
       {{"host", "meta.test:8080"}}},
      // The download's own file on a full disk.
      {DownloadError{DownloadError::Io{platform::fs::os_error("cannot write", "/g/x.jar", ENOSPC)}}, "disk-full", {}},
      // A download that got no byte for the stall limit stalled; one whose
      // connection was not made in time did not.
      {corvane::net::download_error_from("https://libs.test/x.jar", no_answer(ErrorKind::stalled, lib)),
       "stalled",
       {{"host", "libs.test"}}},
      {corvane::net::download_error_from("https://libs.test/x.jar", no_answer(ErrorKind::timeout, lib)),
       "unreachable",
       {{"host", "libs.test"}}},
      // A loader's list: its host out of reach names the loader; a status
      // is a status; data it cannot read names the loader.
      {LoaderError{LoaderError::ApiError::unavailable("GET list: refused", "Fabric",
                                                      no_answer(ErrorKind::connect, "http://127.0.0.1:9/v2/versions"))},
       "unreachable",
       {{"host", "127.0.0.1:9"}, {"loader", "Fabric"}}},
      {LoaderError{LoaderError::ApiError::unavailable("GET list: HTTP 503", "Quilt",
                                                      corvane::net::status_error("http://q.test/v3/versions", 503))},
       "http-status",
       {{"host", "q.test"}, {"status", "503"}, {"file", "versions"}}},
      {LoaderError{LoaderError::ApiError::unavailable("GET list: failed to parse JSON", "Fabric")},
       "loader-list",
       {{"loader", "Fabric"}}},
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
