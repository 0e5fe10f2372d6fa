/*
 * Feeds errors of the game core to launch_failure and checks the kind and the name/value pairs it
 * answers. The first test needs no network: it walks a table of errors put together by hand. The
 * LaunchFailureRoad tests provoke real errors instead, through a version document fetch, a loader
 * install and a download, and hand what comes back to the same function. They share the fixture's
 * loopback server, its temporary folder and the sleep it passes on for retries. Pairs are compared
 * as a vector, so their order counts as well as their content.
 */
#include "launch/launch_failure.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "corvane/launcher/version_files.hpp"
#include "corvane/loader/factory.hpp"
#include "corvane/net/client.hpp"
#include "corvane/net/downloader.hpp"
#include "corvane/net/http.hpp"
#include "corvane/net/network_error.hpp"
#include "fakes/fake_server.hpp"
#include "launch_fixture.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/http/message.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/timer.hpp"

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
  // The port stays part of the host: this address must answer host "meta.test:8080" and file
  // "1.20.1.json", its last path segment. The `lib` address names no port, so its host is plain
  // "libs.test".
  const std::string url = "http://meta.test:8080/v1/1.20.1.json";
  const std::string lib = "https://libs.test/x.jar";
  // A request that got no answer, as the client fails it.
  const auto no_answer = [](ErrorKind kind, const std::string& to) {
    return platform::Error("request to " + to + " failed").with_detail(platform::http::RequestError{kind, to});
  };
  // One row: an error, and the kind and pairs it must answer. An empty `values` is a check too,
  // since the failure must then carry no pair at all.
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
      {LoaderError{LoaderError::ApiError::list_unavailable(
           "NeoForge", "GET list: refused", no_answer(ErrorKind::connect, "http://127.0.0.1:9/maven-metadata.xml"))},
       "unreachable",
       {{"host", "127.0.0.1:9"}, {"loader", "NeoForge"}}},
      {LoaderError{LoaderError::ApiError::list_unavailable(
           "Forge", "GET list: HTTP 404", corvane::net::status_error("http://f.test/maven-metadata.json", 404))},
       "http-status",
       {{"host", "f.test"}, {"status", "404"}, {"file", "maven-metadata.json"}}},
      {LoaderError{LoaderError::ApiError::list_unavailable("Forge", "GET list: failed to parse JSON")},
       "loader-list",
       {{"loader", "Forge"}}},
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
    // Rows built from a DownloadError or a LoaderError have already become a CoreError in the
    // Case, so each row enters by the same type.
    const platform::Failure f = launch_failure(c.error);
    // The error's debug text is the only thing that tells which row failed, as rows carry no
    // label. EXPECT lets the remaining rows run.
    EXPECT_EQ(f.kind, c.kind) << c.error.debug();
    EXPECT_EQ(f.values, c.values) << c.error.debug();
  }
}

// The roads a player meets, against loopback: each failure answers the kind
// its own cause tells, with the values its sentence names, and its text as
// before.
class LaunchFailureRoad : public launch_test::GameDirTest {
 protected:
  // The prefix becomes part of the temporary folder's name, /tmp/tarnavel-failure-road-XXXXXX.
  LaunchFailureRoad() : GameDirTest("tarnavel-failure-road") {}
  void TearDown() override {
    // Must come before the base TearDown: remove_all cannot remove a folder that is still a mount
    // point, and would throw. MNT_DETACH lets the unmount go through even if a file on the disk is
    // still open.
    if (small_disk_) ::umount2(small_disk_->c_str(), MNT_DETACH);
    GameDirTest::TearDown();
  }

  // Builds a new client at each call, so tests share none.
  static platform::http::Client client() {
    return *corvane::net::build_client(30, false, std::nullopt, corvane::net::TimeoutMode::total, {});
  }
  // The "host" value expected for failures of `server`. It includes the port, because the server's
  // addresses carry one.
  std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }
  // A file system of 64 KiB at `at`; false where none can be mounted.
  bool mount_small_disk(const std::filesystem::path& at) {
    std::filesystem::create_directories(at);
    // The mount point has to exist first, hence create_directories above. Mounting usually needs
    // privileges the test run may lack, so a failure is an answer to the caller and not a test
    // failure.
    if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) return false;
    // Set only after the mount succeeded, so TearDown never unmounts something this fixture did
    // not mount.
    small_disk_ = at;
    return true;
  }

  // Google Test builds a new fixture object for each test, so routes set in one test are gone in
  // the next.
  fakes::FakeServer server;
  // Its fn() is the sleep given to the code under test for the waits between tries. As a fixture
  // member it outlives each block_on call that uses it.
  platform::runtime::RecordingSleep sleep;

 private:
  // Empty when no small disk was mounted, which includes the skipped test; TearDown then has
  // nothing to unmount.
  std::optional<std::filesystem::path> small_disk_;
};

// Two requests are involved: the manifest is served with 200 and points to the document, which
// answers 500. The failure must name the second request, so the file is 1.20.1.json and not
// version_manifest_v2.json.
TEST_F(LaunchFailureRoad, AVersionDocumentAnsweringAStatusNamesItsHostAndStatus) {
  // Kept in a variable because the same address goes into the manifest and into the expected error
  // text; its port is known only at run time.
  const std::string doc = server.url("/v1/1.20.1.json");
  server.route("GET", "/mc/version_manifest_v2.json",
               fakes::Reply::text(200, R"({"latest":{"release":"1.20.1","snapshot":"1.20.1"},"versions":[)"
                                       R"({"id":"1.20.1","type":"release","url":")" +
                                           doc + R"(","time":"t","releaseTime":"t"}]})"));
  // The route answers 500 to every try, so the retries run out and the error text ends with their
  // number.
  server.route("GET", "/v1/1.20.1.json", fakes::Reply::text(500, "down"));
  auto fetched = platform::runtime::block_on(corvane::launcher::fetch_version_document(
      client(), "1.20.1", {server.url("/mc/version_manifest_v2.json"), sleep.fn()}));
  ASSERT_FALSE(fetched);
  // Pins the whole sentence, retry note included, so that carrying the status for launch_failure
  // cannot change the text unnoticed.
  EXPECT_EQ(fetched.error().display(),
            "invalid data: GET " + doc + ": HTTP 500 Internal Server Error (failed after 3 retries)");
  const platform::Failure f = launch_failure(fetched.error());
  EXPECT_EQ(f.kind, "http-status");
  EXPECT_EQ(f.values, (std::vector<std::pair<std::string, std::string>>{
                          {"host", host()}, {"status", "500"}, {"file", "1.20.1.json"}}));
}

// Follows a refused connection from the loader's list request through LoaderError and CoreError to
// launch_failure, which must give both the host and the loader.
TEST_F(LaunchFailureRoad, ALoaderHostRefusingTheConnectionIsOutOfReachAndNamesTheLoader) {
  // The port was bound and closed again, so connecting to it is refused at once instead of running
  // into a timeout.
  const std::string base = launch_test::dead_loopback_base();
  corvane::loader::LoaderSources sources;
  sources.services.fabric_meta = base + "/fabric";
  sources.retry_sleep = sleep.fn();
  corvane::launcher::LauncherConfig config;
  config.root = dir / "game";
  // "latest" names no build, so the loader has to ask its list, and that is the request meant to
  // fail.
  config.loader_version = "latest";
  // Declared before the install and kept until the test ends, since the install holds a sender of
  // it.
  corvane::launcher::LaunchChannel channel(corvane::launcher::kLaunchChannelCapacity);
  auto loader = corvane::loader::create_loader(corvane::launcher::LoaderType::fabric, sources);
  auto installed = platform::runtime::block_on(
      loader->install(config, {"1.20.1", "java", "c.jar", "v.json"}, client(), channel.sender()));
  ASSERT_FALSE(installed);
  // The install fails with the loader's own error type, and the conversion to CoreError must keep
  // the cause underneath, or the host would be lost.
  const platform::Failure f = launch_failure(CoreError(installed.error()));
  EXPECT_EQ(f.kind, "unreachable") << installed.error().display();
  EXPECT_EQ(f.values,
            (std::vector<std::pair<std::string, std::string>>{{"host", base.substr(7)}, {"loader", "FabricMC"}}));
}

// The Forge and NeoForge version lists on a host that refuses the
// connection: out of reach, naming the loader, though the built-in copy
// stood in for the list.
TEST_F(LaunchFailureRoad, AForgeListHostRefusingTheConnectionIsOutOfReachAndNamesTheLoader) {
  const std::string base = launch_test::dead_loopback_base();
  // A loader type and the name its failure must carry.
  struct Case {
    corvane::launcher::LoaderType type;
    std::string loader;
  };
  for (const Case& c : {Case{corvane::launcher::LoaderType::forge, "Forge"},
                        Case{corvane::launcher::LoaderType::neoforge, "NeoForge"}}) {
    // All the Forge and NeoForge addresses point at the dead port in both rounds, so the same body
    // serves either type and no request can reach a real host.
    corvane::loader::LoaderSources sources;
    sources.services.forge_files = base + "/files";
    sources.services.forge_maven = base + "/maven/";
    sources.services.neoforge_maven = base + "/neo/";
    sources.retry_sleep = sleep.fn();
    corvane::launcher::LauncherConfig config;
    // A root for each loader, so nothing left by the Forge round can affect the NeoForge one.
    config.root = dir / ("game-" + c.loader);
    config.loader_version = "latest";
    corvane::launcher::LaunchChannel channel(corvane::launcher::kLaunchChannelCapacity);
    auto loader = corvane::loader::create_loader(c.type, sources);
    auto installed = platform::runtime::block_on(
        loader->install(config, {"1.20.1", "java", "c.jar", "v.json"}, client(), channel.sender()));
    ASSERT_FALSE(installed) << c.loader;
    const platform::Failure f = launch_failure(CoreError(installed.error()));
    EXPECT_EQ(f.kind, "unreachable") << installed.error().display();
    EXPECT_EQ(f.values,
              (std::vector<std::pair<std::string, std::string>>{{"host", base.substr(7)}, {"loader", c.loader}}));
  }
}

// Drives a real write error from the file system through the downloader, where the table above
// only builds one from ENOSPC.
TEST_F(LaunchFailureRoad, ADownloadOntoAFullDiskSaysTheDiskIsFull) {
  const std::filesystem::path small = dir / "small";
  // GTEST_SKIP leaves the test body at once, but TearDown still runs and removes the folder.
  if (!mount_small_disk(small)) GTEST_SKIP() << "cannot mount a small file system here";
  // 256 * 1024 is 262144 bytes, four times the 65536 the disk holds, so the write must run out of
  // space however little the file system needs for itself.
  server.route("GET", "/big.jar", fakes::Reply::text(200, std::string(256 * 1024, 'x')));
  corvane::net::DownloadEntry entry;
  entry.url = server.url("/big.jar");
  // The `libraries` folder is not made here; creating it on the small disk is left to the
  // downloader.
  entry.path = small / "libraries" / "big.jar";
  entry.name = "big.jar";
  auto downloader = corvane::net::Downloader::create(30, 1, false, std::nullopt, {.sleep = sleep.fn()});
  ASSERT_TRUE(downloader) << downloader.error().display();
  corvane::net::ProgressChannel progress{256};
  auto done = platform::runtime::block_on(downloader->download_all({entry}, progress.sender()));
  ASSERT_FALSE(done);
  // Checks the system's own words for ENOSPC first, so a download that failed for another reason
  // is told apart from a wrong kind.
  EXPECT_NE(done.error().display().find("No space left on device"), std::string::npos) << done.error().display();
  const platform::Failure f = launch_failure(done.error());
  EXPECT_EQ(f.kind, "disk-full") << done.error().display();
}

}  // namespace
}  // namespace tarnavel::launch
