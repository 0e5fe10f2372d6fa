/*
 * Runs pack downloads against a local fake server and checks what is requested, what lands in the
 * destination and what is reported. DownloadFixture joins the server, the destination folder and a
 * Recorder; each call of run() uses a new HTTP client but the same folder, so a second run meets
 * the files of the first. The tests cover the limit on parallel downloads, falling back between
 * URLs, digest checks, misleading sizes and refused paths. Request counts matter as much as file
 * contents, since several rules are about not asking at all.
 */
#include "pack/install/download.hpp"

#include <gtest/gtest.h>

#include "app/temp_folders.hpp"
#include "fakes/fake_server.hpp"
#include "install_test_support.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/runtime/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace tarnavel::pack::install {
namespace {

namespace fs = std::filesystem;
using app::args::EnvSupport;
using app::args::PackFile;
using fakes::Reply;

using testing::sha1;
using testing::slurp;

std::string sha512(std::string_view s) {
  return platform::crypto::digest_hex(platform::crypto::DigestAlgorithm::Sha512, s);
}

// Leaves the sizes, the SHA-512 and the client and server support at their defaults, so a test
// sets only what it is about.
PackFile file(std::string path, std::optional<std::string> digest, std::vector<std::string> urls) {
  PackFile f;
  f.path = std::move(path);
  f.sha1 = std::move(digest);
  f.urls = std::move(urls);
  return f;
}

// Records every report; safe to call from several tasks at once.
struct Recorder {
  std::mutex mu;
  std::vector<app::PackProgress> seen;
  // The returned sink points back at this recorder, which must therefore outlive the download
  // using it.
  app::ProgressSink sink() {
    return std::make_shared<const std::function<void(const app::PackProgress&)>>([this](const app::PackProgress& p) {
      std::lock_guard lk(mu);
      seen.push_back(p);
    });
  }
};

struct DownloadFixture {
  app::testing::TempFolders folders;
  // Built from folders.root, so folders has to stay declared before it.
  fs::path dest = folders.root / "work";
  // Twelve threads are more than the ten requests of the parallel test, so the server is not what
  // holds the peak down to four.
  fakes::FakeServer server{fakes::ServerOptions{.threads = 12}};
  Recorder progress;

  // Reports pile up in progress across runs; a test that counts them clears the recorder in
  // between.
  platform::Result<std::vector<fs::path>> run(std::vector<PackFile> files, std::string side = "client") {
    return platform::runtime::block_on(
        download_pack_files(platform::http::Client(), std::move(files), std::move(side), dest, progress.sink()));
  }
  static std::string error_of(const platform::Result<std::vector<fs::path>>& r) {
    return r ? "(no error)" : platform::error_string(r.error());
  }
};

TEST(PackDownloadTest, AtMostFourFilesInFlightAndEveryFileReported) {
  DownloadFixture f;
  // in_flight counts handlers at work right now, and peak keeps the highest value reached.
  std::atomic<int> in_flight{0}, peak{0};
  std::vector<PackFile> files;
  for (int i = 0; i < 10; ++i) {
    std::string body = "file " + std::to_string(i);
    std::string path = "/f" + std::to_string(i);
    f.server.route("GET", path, [&, body](const fakes::Seen&) {
      int now = ++in_flight;
      int seen = peak.load();
      // A failed exchange loads the current peak into seen, so the loop ends once this thread has
      // stored its value or another one has stored at least as much.
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      // Holding each reply for 60 ms makes requests overlap, without which a peak of at least 2
      // could not be expected.
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      --in_flight;
      return Reply::text(200, body);
    });
    files.push_back(file("mods/f" + std::to_string(i) + ".jar", sha1(body), {f.server.url(path)}));
  }
  // Not supported on the client, so it is neither requested nor counted in the total of 10.
  PackFile server_only = file("mods/server.jar", std::nullopt, {f.server.url("/never")});
  server_only.env_client = EnvSupport::unsupported;
  files.insert(files.begin() + 3, server_only);
  // After the insertion at index 3, index 5 is mods/f4.jar. Being optional does not exclude it:
  // ten files are still returned.
  files[5].env_client = EnvSupport::optional;

  auto got = f.run(files);
  ASSERT_TRUE(got) << f.error_of(got);
  EXPECT_EQ(got->size(), 10u);
  EXPECT_LE(peak.load(), 4);
  EXPECT_GE(peak.load(), 2);
  EXPECT_EQ(f.server.count("GET", "/never"), 0u);
  EXPECT_EQ(slurp(f.dest / "mods/f7.jar"), "file 7");

  // One opening report plus one for each of the ten files.
  ASSERT_EQ(f.progress.seen.size(), 11u);
  EXPECT_EQ(f.progress.seen[0], (app::PackProgress{"download", 0, 10, "Preparing downloads"}));
  std::set<std::uint64_t> currents;
  for (std::size_t i = 1; i < f.progress.seen.size(); ++i) {
    EXPECT_EQ(f.progress.seen[i].total, 10u);
    // The message is the bare file name; the full path would start with "mods/".
    EXPECT_TRUE(f.progress.seen[i].message.starts_with("f"));
    currents.insert(f.progress.seen[i].current);
  }
  // Ten different values from 1 to 10 in ten reports mean each number came exactly once, in
  // whatever order the files finished.
  EXPECT_EQ(currents.size(), 10u);
  EXPECT_EQ(*currents.begin(), 1u);
  EXPECT_EQ(*currents.rbegin(), 10u);

  // Present with their SHA-1: nothing is asked again, every file is reported.
  f.server.clear_log();
  f.progress.seen.clear();
  ASSERT_TRUE(f.run(files));
  EXPECT_TRUE(f.server.requests().empty());
  EXPECT_EQ(f.progress.seen.size(), 11u);

  // "Server" is not "server": the client side is chosen.
  auto server_side = f.run({server_only}, "Server");
  ASSERT_TRUE(server_side);
  EXPECT_TRUE(server_side->empty());
}

TEST(PackDownloadTest, UrlsAreTriedInTurnAndBadBodiesNeverLand) {
  DownloadFixture f;
  const std::string good = "good body";
  f.server.route("GET", "/good", Reply::text(200, good));
  f.server.route("GET", "/wrong", Reply::text(200, "tampered"));
  f.server.route("GET", "/boom", Reply::text(500, "oops"));

  // 404 on the first URL, the second serves the file.
  auto fell_back = f.run({file("mods/a.jar", sha1(good), {f.server.url("/missing"), f.server.url("/good")})});
  ASSERT_TRUE(fell_back) << f.error_of(fell_back);
  EXPECT_EQ(slurp(f.dest / "mods/a.jar"), good);

  // A wrong body fails the file at once; the second URL is never asked.
  f.server.clear_log();
  auto wrong = f.run({file("mods/w.jar", sha1(good), {f.server.url("/wrong"), f.server.url("/good")})});
  EXPECT_TRUE(f.error_of(wrong).starts_with("sha1 mismatch for " + (f.dest / "mods/w.jar").string()))
      << f.error_of(wrong);
  EXPECT_EQ(f.server.count("GET", "/good"), 0u);
  EXPECT_FALSE(fs::exists(f.dest / "mods/w.jar"));
  // mods holds a.jar from the step before and nothing else, so the rejected body left no temporary
  // file either.
  EXPECT_EQ(std::distance(fs::directory_iterator(f.dest / "mods"), fs::directory_iterator()), 1);

  // Every URL failing: the last URL's error under the file's path.
  auto failing = f.run({file("config/b.toml", std::nullopt, {f.server.url("/missing"), f.server.url("/boom")}),
                        file("mods/a.jar", sha1(good), {f.server.url("/good")})});
  EXPECT_EQ(f.error_of(failing),
            "failed to download config/b.toml: " + f.server.url("/boom") + ": HTTP 500 Internal Server Error");
  // An empty URL list has its own message, without the "failed to download" prefix.
  EXPECT_EQ(f.error_of(f.run({file("config/b.toml", std::nullopt, {})})), "config/b.toml: no download URL");

  // A SHA-512 is checked when there is no SHA-1.
  PackFile by512 = file("mods/s.jar", std::nullopt, {f.server.url("/wrong")});
  by512.sha512 = sha512(good);
  // The text after the operator is evaluated only when the expectation fails, so the second run
  // does not normally happen.
  EXPECT_TRUE(f.error_of(f.run({by512})).starts_with("sha512 mismatch for ")) << f.error_of(f.run({by512}));
  EXPECT_FALSE(fs::exists(f.dest / "mods/s.jar"));
  by512.urls = {f.server.url("/good")};
  // The upper-case digest must still match, so SHA-512 is compared without regard to case. The
  // cast keeps toupper away from negative values.
  for (auto& c : *by512.sha512) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(f.run({by512}));
  EXPECT_EQ(slurp(f.dest / "mods/s.jar"), good);
}

// Bodies of a few hundred KiB arrive in many chunks and are hashed while they
// arrive; the size a pack gives may be right, too small, too large or
// missing, and only the digest decides.
TEST(PackDownloadTest, LargerBodiesAreCheckedWhateverSizeThePackGives) {
  DownloadFixture f;
  std::string body;
  // Grows the text to at least 1200 KiB, which is 1228800 bytes; the multiplied counter keeps the
  // lines different, so misplaced chunks would change the digest.
  for (int i = 0; body.size() < (1200u << 10); ++i) body += "line " + std::to_string(i * 7919) + "\n";
  f.server.route("GET", "/big", Reply::text(200, body));
  // In order: exact, far too small, half, double, zero and 5 MiB.
  const std::uint64_t sizes[] = {body.size(), 1000, body.size() / 2, body.size() * 2, 0, 5u << 20};
  std::vector<PackFile> files;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    files.push_back(file("mods/big" + std::to_string(i) + ".jar", sha1(body), {f.server.url("/big")}));
    files.back().size = sizes[i];
  }
  auto got = f.run(files);
  ASSERT_TRUE(got) << f.error_of(got);
  for (std::size_t i = 0; i < std::size(sizes); ++i)
    EXPECT_EQ(slurp(f.dest / ("mods/big" + std::to_string(i) + ".jar")), body) << sizes[i];

  std::string other = body;
  // The body consists of the word line, digits, spaces and newlines, so a # is sure to change it
  // and with it the digest. The length stays the same, so a size check could not tell the two
  // apart.
  other[other.size() / 2] = '#';
  for (std::uint64_t size : {body.size(), std::uint64_t{1000}}) {
    PackFile wrong = file("mods/wrong.jar", sha1(other), {f.server.url("/big")});
    wrong.size = size;
    EXPECT_TRUE(f.error_of(f.run({wrong})).starts_with("sha1 mismatch for ")) << size;
    EXPECT_FALSE(fs::exists(f.dest / "mods/wrong.jar"));
  }
}

TEST(PackDownloadTest, UnsafePathsUpperCaseDigestsAndPlainHttp) {
  DownloadFixture f;
  const std::string good = "good body";
  f.server.route("GET", "/good", Reply::text(200, good));

  std::vector<PackFile> files;
  // Four valid files come first, enough to fill the parallel slots. With no request made and no
  // mods folder created, the paths must be checked before the first download starts.
  for (int i = 0; i < 4; ++i)
    files.push_back(file("mods/" + std::to_string(i) + ".jar", sha1(good), {f.server.url("/good")}));
  files.push_back(file("../evil.jar", sha1(good), {f.server.url("/good")}));
  EXPECT_EQ(f.error_of(f.run(files)), "unsafe pack path: ../evil.jar");
  EXPECT_TRUE(f.server.requests().empty());
  EXPECT_FALSE(fs::exists(f.dest / "mods"));

  // An upper-case SHA-1 never matches the skip test but passes the check.
  std::string upper = sha1(good);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The second round finds the file in place but fetches it again, hence two requests in total.
  for (int round = 0; round < 2; ++round) {
    auto got = f.run({file("mods/u.jar", upper, {f.server.url("/good")})});
    ASSERT_TRUE(got) << f.error_of(got);
  }
  EXPECT_EQ(f.server.count("GET", "/good"), 2u);

  // Without any digest only a secure URL is asked: a public plain-http host
  // is skipped unsent, the loopback one is fetched.
  f.server.clear_log();
  // The fake server sees a single request, and the skipped first URL does not fail the file as
  // long as a later one works.
  auto unchecked = f.run({file("config/c.txt", std::nullopt, {"http://203.0.113.5/c.txt", f.server.url("/good")})});
  ASSERT_TRUE(unchecked) << f.error_of(unchecked);
  EXPECT_EQ(slurp(f.dest / "config/c.txt"), good);
  EXPECT_EQ(f.server.requests().size(), 1u);
  // With no other URL left, the refusal itself becomes the error for the file.
  EXPECT_EQ(f.error_of(f.run({file("config/d.txt", std::nullopt, {"http://203.0.113.5/d.txt"})})),
            "failed to download config/d.txt: http://203.0.113.5/d.txt: refusing to fetch a file without a digest "
            "over plain HTTP");
}

}  // namespace
}  // namespace tarnavel::pack::install
