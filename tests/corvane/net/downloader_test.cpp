#include "corvane/net/downloader.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>

#include <atomic>
#include <fstream>
#include <thread>

#include "fakes/fake_server.hpp"
#include "net_fixture.hpp"
#include "platform/runtime/cpu_count.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using corvane::net::Counter;
using corvane::net::DownloadEntry;
using corvane::net::Downloader;
using corvane::net::ProgressChannel;
using corvane::net::ProgressEvent;
using fakes::Reply;
using net_test::sha1;
using net_test::slurp;
using platform::runtime::block_on;
using platform::runtime::RecordingSleep;

// Whether a temporary file of a download is still somewhere below `root`.
bool any_temporary(const fs::path& root) {
  for (const auto& f : fs::recursive_directory_iterator(root))
    if (f.path().extension() == ".tmp") return true;
  return false;
}

class DownloaderTest : public net_test::FolderTest {
 protected:
  DownloaderTest() : FolderTest("corvane-dl-") {}

  DownloadEntry entry(const std::string& url, const std::string& rel, std::optional<std::string> digest = {}) {
    DownloadEntry e;
    e.url = url;
    e.path = root / rel;
    e.dir = e.path.parent_path();
    e.name = e.path.filename().string();
    e.sha1 = std::move(digest);
    return e;
  }
  Downloader downloader(std::uint32_t max = 10) {
    corvane::net::DownloaderOptions o;
    o.sleep = sleep.fn();
    return *Downloader::create(30, max, false, std::nullopt, o);
  }
  corvane::error::CoreResult<void> run(const Downloader& d, std::vector<DownloadEntry> entries) {
    return block_on(d.download_all(std::move(entries), channel.sender()));
  }
  std::expected<void, corvane::net::DownloadError> fetch(DownloadEntry e) {
    return block_on(corvane::net::fetch_entry(downloader().client(), std::move(e), bytes, {.sleep = sleep.fn()}));
  }
  std::vector<ProgressEvent> drain() {
    std::vector<ProgressEvent> out;
    while (channel.size() > 0) out.push_back(*block_on(channel.receive()));
    return out;
  }
  std::vector<std::chrono::milliseconds> pauses() const {
    std::vector<std::chrono::milliseconds> out;
    for (auto d : sleep.requests()) out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d));
    return out;
  }

  fakes::FakeServer server;
  RecordingSleep sleep;
  ProgressChannel channel{256};
  Counter bytes = std::make_shared<std::atomic<std::uint64_t>>(0);
};

TEST(SlotCap, ProcessorsAndRequests) {
  using corvane::net::effective_concurrency;
  using corvane::net::slot_cap;
  const std::vector<std::pair<std::optional<unsigned>, std::size_t>> caps = {
      {std::nullopt, 32}, {1, 8}, {2, 16}, {4, 32}, {8, 64}, {16, 64}};
  for (auto [n, cap] : caps) EXPECT_EQ(slot_cap(n), cap);
  EXPECT_EQ(effective_concurrency(10, slot_cap(1)), 8u);
  EXPECT_EQ(effective_concurrency(10, slot_cap(2)), 10u);
  EXPECT_EQ(effective_concurrency(100, slot_cap(16)), 64u);
  EXPECT_EQ(effective_concurrency(0, slot_cap(4)), 1u);
  EXPECT_EQ(effective_concurrency(10, slot_cap(std::nullopt)), 10u);

  corvane::net::DownloaderOptions o;
  o.cpus = std::optional<unsigned>(4);
  EXPECT_EQ(Downloader::create(30, 100, false, std::nullopt, o)->max_concurrent(), 32u);
}

TEST(SlotCap, CgroupQuota) {
  using platform::runtime::cpus_from_cpu_max;
  EXPECT_EQ(cpus_from_cpu_max("max 100000"), std::nullopt);
  EXPECT_EQ(cpus_from_cpu_max("200000 100000\n"), 2u);
  EXPECT_EQ(cpus_from_cpu_max("150000 100000"), 2u);
  EXPECT_EQ(cpus_from_cpu_max("50000 100000"), 1u);
  EXPECT_EQ(cpus_from_cpu_max("garbage"), std::nullopt);
  auto n = platform::runtime::available_cpus();
  ASSERT_TRUE(n);
  EXPECT_GE(*n, 1u);
}

TEST_F(DownloaderTest, ClientThatCannotBeBuiltIsAnError) {
  corvane::net::DownloaderOptions o;
  o.hooks.test.extra_ca_pem = "not a certificate";
  auto d = Downloader::create(30, 10, false, std::nullopt, o);
  ASSERT_FALSE(d);
  EXPECT_TRUE(d.error().display().starts_with("HTTP error: ")) << d.error().display();
}

TEST_F(DownloaderTest, VerifiedFileLandsWithProgress) {
  server.route("GET", "/a", Reply::text(200, "hello"));
  auto e = entry(server.url("/a"), "sub/dir/a.bin", sha1("hello"));
  e.label = "assets";
  e.size = 999;  // a wrong size is no failure
  corvane::net::DownloaderOptions o;
  o.known_good = std::make_shared<corvane::net::KnownGood>();
  ASSERT_TRUE(run(*Downloader::create(30, 1, false, std::nullopt, o), {e}));
  EXPECT_EQ(slurp(e.path), "hello");
  EXPECT_TRUE(o.known_good->holds(e.path, sha1("hello")));
  EXPECT_FALSE(any_temporary(root));
  auto events = drain();
  ASSERT_EQ(events.size(), 1u);
  auto done = std::get<corvane::net::DownloadFileDone>(events[0]);
  EXPECT_EQ(done.files_done, 1u);
  EXPECT_EQ(done.files_total, 1u);
  EXPECT_EQ(done.label, "assets");
}

TEST_F(DownloaderTest, BodiesOfEverySizeLandIntact) {
  // Bodies of one chunk and of many, written and hashed as they arrive; the
  // size an entry announces may be right, unknown or wrong.
  struct Case {
    std::size_t bytes;
    std::uint64_t announced;
  };
  std::vector<Case> cases;
  for (std::size_t bytes : {std::size_t{1000}, std::size_t{300} << 10, std::size_t{2} << 20, (std::size_t{2} << 20) + 1,
                            std::size_t{5} << 20})
    for (std::uint64_t announced :
         {std::uint64_t{bytes}, std::uint64_t{0}, std::uint64_t{bytes / 2}, std::uint64_t{bytes * 2}})
      cases.push_back({bytes, announced});
  std::vector<DownloadEntry> entries;
  std::vector<std::string> bodies;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::string body(cases[i].bytes, '\0');
    for (std::size_t k = 0; k < body.size(); ++k) body[k] = static_cast<char>((k * 131 + i * 7) % 251);
    const std::string path = "/b" + std::to_string(i);
    server.route("GET", path, Reply::text(200, body));
    auto e = entry(server.url(path), "sizes/f" + std::to_string(i), sha1(body));
    e.size = cases[i].announced;
    entries.push_back(std::move(e));
    bodies.push_back(std::move(body));
  }
  ASSERT_TRUE(run(downloader(4), entries));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_TRUE(slurp(entries[i].path) == bodies[i]) << cases[i].bytes << " announced " << cases[i].announced;
    EXPECT_FALSE(any_temporary(root));
  }
}

TEST_F(DownloaderTest, EmptyListDoesNothing) {
  ASSERT_TRUE(run(downloader(), {}));
  EXPECT_EQ(channel.size(), 0u);
  EXPECT_TRUE(server.requests().empty());
}

struct ChecksumCase {
  std::optional<std::string> sha1;
  bool ok;
};

TEST_F(DownloaderTest, ChecksumIsComparedExactly) {
  const std::string body = "payload";
  std::string upper = sha1(body);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<ChecksumCase> cases = {
      {sha1(body), true}, {std::nullopt, true}, {upper, false}, {std::string(), false}, {sha1("other"), false}};
  server.route("GET", "/f", Reply::text(200, body));
  for (const auto& c : cases) {
    server.clear_log();
    auto e = entry(server.url("/f"), "f.bin", c.sha1);
    fs::remove(e.path);
    auto r = fetch(e);
    EXPECT_EQ(r.has_value(), c.ok);
    EXPECT_EQ(server.count("GET", "/f"), 1u);
    EXPECT_FALSE(any_temporary(root));
    EXPECT_EQ(fs::exists(e.path), c.ok);
    if (!c.ok) {
      corvane::error::CoreError ce = r.error();
      EXPECT_EQ(ce.display(),
                "download error: checksum mismatch for 'f.bin': expected " + *c.sha1 + ", got " + sha1(body));
    }
  }
}

TEST_F(DownloaderTest, StatusRetries) {
  struct Case {
    std::vector<int> statuses;
    bool ok;
    std::size_t requests;
    std::vector<std::chrono::milliseconds> pauses;
  };
  const std::vector<Case> cases = {
      {{404}, false, 1, {}},
      {{503, 503, 503, 200}, true, 4, {500ms, 1000ms, 2000ms}},
      {{503}, false, 4, {500ms, 1000ms, 2000ms}},
      {{304}, false, 1, {}},
  };
  for (const auto& c : cases) {
    RecordingSleep fresh;
    sleep = fresh;
    std::vector<Reply> replies;
    for (int s : c.statuses) replies.push_back(Reply::text(s, "body"));
    server.route_sequence("GET", "/s", replies);
    server.clear_log();
    auto e = entry(server.url("/s"), "deep/s.bin");
    fs::remove_all(root / "deep");
    auto r = fetch(e);
    EXPECT_EQ(r.has_value(), c.ok);
    EXPECT_EQ(server.count("GET", "/s"), c.requests);
    EXPECT_EQ(pauses(), c.pauses);
    EXPECT_TRUE(fs::is_directory(root / "deep"));
    EXPECT_FALSE(any_temporary(root));
    if (!c.ok) {
      EXPECT_TRUE(std::holds_alternative<corvane::net::DownloadError::Http>(r.error().value));
      EXPECT_NE(r.error().display().find(std::to_string(c.statuses.back())), std::string::npos);
    }
  }
}

// With byte ticks, a file that takes a while shows its rate and the time
// left while it arrives, and a batch ends on its whole count, even one that
// may end before the first tick.
TEST_F(DownloaderTest, TicksTellTheRateWhileAFileArrivesAndEndOnTheTotal) {
  const std::string body(200 * 1024, 'r');
  Reply dripping = Reply::text(200, body);
  dripping.drip_bytes = 16 * 1024;
  dripping.drip_interval = 50ms;
  server.route("GET", "/slow", dripping);
  server.route("GET", "/fast", Reply::text(200, "quick"));
  struct Case {
    const char* route;
    std::string body;
    std::chrono::milliseconds tick;
    bool rate_before_done;
  } cases[] = {{"/slow", body, 100ms, true}, {"/fast", "quick", 2000ms, false}};
  // A batch's byte ticker lets its sender go at its next tick, after the
  // batch has answered; were that the channel's last sender, the channel
  // would close before the next case sends on it.
  const auto keep_open = channel.sender();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    corvane::net::DownloaderOptions o;
    o.sleep = sleep.fn();
    o.bytes_tick = c.tick;
    auto e = entry(server.url(c.route), std::string(c.route + 1) + ".bin", sha1(c.body));
    e.size = c.body.size();
    ASSERT_TRUE(run(*Downloader::create(30, 1, false, std::nullopt, o), {e}));
    auto events = drain();
    const auto done_at = std::find_if(events.begin(), events.end(), [](const ProgressEvent& v) {
      return std::holds_alternative<corvane::net::DownloadFileDone>(v);
    });
    ASSERT_NE(done_at, events.end());
    const bool rate = std::any_of(events.begin(), done_at, [](const ProgressEvent& v) {
      auto* r = std::get_if<corvane::net::DownloadRate>(&v);
      return r && r->bytes_per_second > 0;
    });
    const bool eta = std::any_of(events.begin(), done_at, [](const ProgressEvent& v) {
      return std::holds_alternative<corvane::net::DownloadEta>(v);
    });
    if (c.rate_before_done) {
      EXPECT_TRUE(rate);
      EXPECT_TRUE(eta);
    }
    const auto last_at = std::find_if(events.rbegin(), events.rend(), [](const ProgressEvent& v) {
      return std::holds_alternative<corvane::net::DownloadBytes>(v);
    });
    ASSERT_NE(last_at, events.rend());
    auto* last = std::get_if<corvane::net::DownloadBytes>(&*last_at);
    EXPECT_EQ(last->done, c.body.size());
    EXPECT_EQ(last->total, c.body.size());
  }
}

TEST_F(DownloaderTest, BrokenBodiesAreRetriedAndCounted) {
  Reply cut = Reply::text(200, std::string(50000, 'z'));
  cut.cut_after = 1000;
  server.route("GET", "/c", cut);
  auto r = fetch(entry(server.url("/c"), "c.bin"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<corvane::net::DownloadError::Connection>(r.error().value));
  EXPECT_EQ(server.count("GET", "/c"), 4u);
  // Every try was given up, and took its bytes back from the count.
  EXPECT_EQ(bytes->load(), 0u);
  EXPECT_FALSE(any_temporary(root));
  EXPECT_FALSE(fs::exists(root / "c.bin"));
}

// A disk that takes no more bytes (here: a file size limit, which fails a
// write as a full disk does) ends the file at once with an I/O error; the
// file already in place stays as it was and no temporary file is left.
TEST_F(DownloaderTest, AFullDiskPutsNothingInPlace) {
  const std::string body(1 << 20, 'w');
  server.route("GET", "/w", Reply::text(200, body));
  auto e = entry(server.url("/w"), "w.bin", sha1(body));
  std::ofstream(e.path) << "old";
  struct FileSizeLimit {
    rlimit before{};
    void (*handler)(int) = nullptr;
    FileSizeLimit() {
      ::getrlimit(RLIMIT_FSIZE, &before);
      handler = std::signal(SIGXFSZ, SIG_IGN);  // a write past it fails with EFBIG instead
      rlimit small = before;
      small.rlim_cur = 256 * 1024;
      ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
      ::setrlimit(RLIMIT_FSIZE, &before);
      std::signal(SIGXFSZ, handler);
    }
  };
  std::expected<void, corvane::net::DownloadError> r;
  {
    FileSizeLimit limit;
    r = fetch(e);
  }
  ASSERT_FALSE(r);
  ASSERT_TRUE(std::holds_alternative<corvane::net::DownloadError::Io>(r.error().value)) << r.error().display();
  EXPECT_NE(r.error().display().find("cannot write"), std::string::npos) << r.error().display();
  EXPECT_EQ(server.count("GET", "/w"), 1u);  // never retried
  EXPECT_EQ(slurp(e.path), "old");
  EXPECT_FALSE(any_temporary(root));
}

// A file with a digest is tried at any address; one without is refused
// at an address that cannot be read, before any try.
TEST_F(DownloaderTest, UnparsableUrlIsAConnectionFailureAfterFourTries) {
  auto r = fetch(entry("not a url", "u.bin", std::string(40, 'a')));
  ASSERT_FALSE(r);
  auto* conn = std::get_if<corvane::net::DownloadError::Connection>(&r.error().value);
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(conn->url, "not a url");
  EXPECT_EQ(pauses().size(), 3u);

  auto refused = fetch(entry("not a url", "v.bin"));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display().find("fetch of not a url refused: not an address this program can read ("),
            std::string::npos)
      << refused.error().display();
  EXPECT_EQ(pauses().size(), 3u);
}

TEST_F(DownloaderTest, ReplacesExistingFilesAndStaleTemporaries) {
  server.route("GET", "/r", Reply::text(200, ""));
  auto e = entry(server.url("/r"), "r.bin");
  std::ofstream(e.path) << "old contents";
  // Left by a writer that was killed mid-download (nobody holds it), one a
  // writer still fills (held through its own open file), which stays, and a
  // player's file of the old temporary form, which is never taken.
  const std::string stale = "r.bin.tarnavel-" + std::string(16, 'a') + ".tmp";
  const std::string live = "r.bin.tarnavel-" + std::string(16, 'b') + ".tmp";
  std::ofstream(root / stale) << "stale partial";
  std::ofstream(root / live) << "in use";
  std::ofstream(root / "r.bin.2147483646-0.tmp") << "player's";
  const int holder = ::open((root / live).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  ASSERT_TRUE(fetch(e));
  ::close(holder);
  EXPECT_EQ(slurp(e.path), "");
  EXPECT_FALSE(fs::exists(root / stale));
  EXPECT_TRUE(fs::exists(root / live));
  EXPECT_EQ(slurp(root / "r.bin.2147483646-0.tmp"), "player's");
}

TEST_F(DownloaderTest, BareFileNameUsesTheWorkingDirectory) {
  server.route("GET", "/w", Reply::text(200, "w"));
  auto cwd = fs::current_path();
  fs::current_path(root);
  DownloadEntry e;
  e.url = server.url("/w");
  e.path = "w.bin";
  auto r = fetch(e);
  fs::current_path(cwd);
  ASSERT_TRUE(r);
  EXPECT_EQ(slurp(root / "w.bin"), "w");
}

TEST_F(DownloaderTest, BatchNeverExceedsItsLimit) {
  fakes::ServerOptions so;
  so.threads = 12;
  fakes::FakeServer busy(so);
  std::atomic<int> active{0}, peak{0};
  busy.route("GET", "/slow", [&](const fakes::Seen&) {
    int now = ++active;
    int p = peak.load();
    while (now > p && !peak.compare_exchange_weak(p, now)) {
    }
    std::this_thread::sleep_for(100ms);
    --active;
    return Reply::text(200, "x");
  });
  std::vector<DownloadEntry> entries;
  for (int i = 0; i < 10; ++i)
    entries.push_back(entry(busy.url("/slow") + "?n=" + std::to_string(i), "b/" + std::to_string(i)));
  ASSERT_TRUE(run(downloader(3), entries));
  EXPECT_EQ(busy.count("GET", "/slow"), 10u);
  EXPECT_LE(peak.load(), 3);
  EXPECT_GE(peak.load(), 2);
  std::size_t done = 0;
  for (const auto& ev : drain()) done += std::holds_alternative<corvane::net::DownloadFileDone>(ev);
  EXPECT_EQ(done, 10u);
}

TEST_F(DownloaderTest, FirstFailureStopsTheRest) {
  server.route("GET", "/bad", Reply::text(404, "missing"));
  Reply slow = Reply::text(200, "late");
  slow.delay = 1500ms;
  server.route("GET", "/slow", slow);
  std::vector<DownloadEntry> entries = {entry(server.url("/bad"), "bad"), entry(server.url("/slow"), "s1"),
                                        entry(server.url("/slow"), "s2")};
  // All three start at once; the failure ends the batch while the others
  // still wait for their answers, and they never put a file in place.
  auto r = run(downloader(3), entries);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("download error: HTTP error: HTTP status 404 Not Found"))
      << r.error().display();
  std::this_thread::sleep_for(2000ms);
  EXPECT_FALSE(fs::exists(root / "s1"));
  EXPECT_FALSE(fs::exists(root / "s2"));
}

TEST_F(DownloaderTest, SharedTargetIsFetchedOnce) {
  server.route("GET", "/obj", Reply::text(200, "same"));
  auto a = entry(server.url("/obj"), "objects/ab/abcd", sha1("same"));
  auto b = a;
  // The same target spelt with a "." component or a doubled separator.
  auto c = entry(server.url("/obj"), "objects/ab/./abcd", sha1("same"));
  auto d = entry(server.url("/obj"), "objects//ab/abcd", sha1("same"));
  ASSERT_TRUE(run(downloader(), {a, b, c, d}));
  EXPECT_EQ(server.count("GET", "/obj"), 1u);
  EXPECT_EQ(slurp(a.path), "same");
}

// A file without a digest comes only over a transport that vouches for it:
// plain http from a public host is refused before anything is fetched,
// whichever road asks (a loader's library or any other file).
TEST_F(DownloaderTest, UndigestedFilesOverPlainHttpAreRefused) {
  auto library = entry("http://forge-libs.example.org/maven/a/b/1/b-1.jar", "libraries/b-1.jar");
  library.label = "libraries";
  auto other = entry("http://files.example.org/x.bin", "x.bin");
  for (const auto& e : {library, other}) {
    auto r = run(downloader(), {e});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "invalid data: fetch of " + e.url +
                                       " refused: plain http outside this machine and its local network (" +
                                       e.path.string() + " has no digest)");
  }
  EXPECT_FALSE(fs::exists(root / "x.bin"));

  // A single entry's fetch refuses it too, even where the host would answer
  // (its name is taken to the fake here).
  server.route("GET", "/x.bin", Reply::text(200, "x"));
  const std::string port = server.url("/").substr(server.url("/").rfind(':') + 1);
  corvane::net::DownloaderOptions o;
  o.hooks.test.connect_to = {"files.example.org:80:127.0.0.1:" + port.substr(0, port.find('/'))};
  auto d = *Downloader::create(30, 1, false, std::nullopt, o);
  auto r = block_on(corvane::net::fetch_entry(d.client(), other, bytes, {.sleep = sleep.fn()}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "IO error: fetch of " + other.url +
                                     " refused: plain http outside this machine and its local network (" +
                                     other.path.string() + " has no digest)");
  EXPECT_TRUE(server.requests().empty());
  other.sha1 = sha1("x");
  ASSERT_TRUE(block_on(corvane::net::fetch_entry(d.client(), other, bytes, {.sleep = sleep.fn()})));
  EXPECT_EQ(slurp(root / "x.bin"), "x");
}

TEST_F(DownloaderTest, TargetsOutsideTheirFolderAreRefused) {
  server.route("GET", "/x", Reply::text(200, "x"));
  auto dotdot = entry(server.url("/x"), "objects/../../escape");
  auto outside = entry(server.url("/x"), "inside/f");
  outside.dir = root / "other";
  for (const auto& e : {dotdot, outside}) {
    auto r = run(downloader(), {e});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().display().starts_with("invalid data: ")) << r.error().display();
  }
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace

namespace {

TEST_F(DownloaderTest, SlowTransfersFinishWhileDeadPeersFail) {
  // One-second time-out: a body that keeps moving may take longer than that,
  // a peer that sends nothing for a second fails.
  Reply dripping = Reply::text(200, std::string(10, 'd'));
  dripping.drip_bytes = 1;
  dripping.drip_interval = 250ms;
  server.route("GET", "/drip", dripping);
  Reply dead = Reply::text(200, "never");
  dead.delay = 5000ms;
  server.route("GET", "/dead", dead);
  corvane::net::DownloaderOptions o;
  o.sleep = sleep.fn();
  auto d = *Downloader::create(1, 4, false, std::nullopt, o);
  auto ok = entry(server.url("/drip"), "drip.bin");
  ASSERT_TRUE(block_on(corvane::net::fetch_entry(d.client(), ok, bytes, {.sleep = sleep.fn()})));
  EXPECT_EQ(slurp(ok.path), std::string(10, 'd'));

  auto r = block_on(
      corvane::net::fetch_entry(d.client(), entry(server.url("/dead"), "dead.bin"), bytes, {.sleep = sleep.fn()}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display().rfind("could not reach ", 0), 0u) << r.error().display();
  EXPECT_NE(r.error().display().find("connection timed out"), std::string::npos) << r.error().display();
}

TEST_F(DownloaderTest, ClosedProgressChannelDoesNotFailTheBatch) {
  server.route("GET", "/a", Reply::text(200, "a"));
  auto sender = channel.sender();
  channel.close();
  auto r = block_on(downloader().download_all({entry(server.url("/a"), "a"), entry(server.url("/a"), "b")}, sender));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(slurp(root / "b"), "a");
}

}  // namespace

namespace {

platform::runtime::Task<void> failing_sleep(platform::runtime::Duration) {
  throw std::runtime_error("clock broke");
  co_return;
}

TEST_F(DownloaderTest, TaskThatFaultsIsAnArchiveError) {
  server.route("GET", "/busy", Reply::text(503, "busy"));
  corvane::net::DownloaderOptions o;
  o.sleep = failing_sleep;
  auto d = *Downloader::create(30, 2, false, std::nullopt, o);
  auto r = block_on(d.download_all({entry(server.url("/busy"), "busy.bin")}, channel.sender()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().debug(), "Archive(\"download task did not complete: clock broke\")");
}

TEST_F(DownloaderTest, RequestsAcceptAnything) {
  server.route("GET", "/h", Reply::text(200, "h"));
  ASSERT_TRUE(fetch(entry(server.url("/h"), "h.bin")));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("accept"), "*/*");
  EXPECT_FALSE(server.requests()[0].header("user-agent"));
}

}  // namespace

namespace {

TEST_F(DownloaderTest, NoTemporaryFileOutlivesAFailedBatch) {
  // One object's bytes are wrong; its siblings are large enough to go to
  // disk and still arriving (or just finished) when the batch gives up.
  fakes::ServerOptions so;
  so.threads = 24;
  fakes::FakeServer world(so);
  world.route("GET", "/corrupt", Reply::text(200, "not what the index says"));
  const std::string big(600 * 1024, 'b');
  Reply dripping = Reply::text(200, big);
  dripping.drip_bytes = 100 * 1024;
  dripping.drip_interval = 5ms;
  world.route("GET", "/big", dripping);
  world.route("GET", "/quick", Reply::text(200, big));
  for (int round = 0; round < 6; ++round) {
    std::vector<DownloadEntry> entries;
    for (int i = 0; i < 20; ++i) {
      const char* route = i % 2 ? "/big" : "/quick";
      entries.push_back(entry(world.url(route) + "?n=" + std::to_string(i),
                              "r" + std::to_string(round) + "/" + std::to_string(i % 4) + "/" + std::to_string(i),
                              sha1(big)));
    }
    entries.insert(entries.begin() + round * 3,
                   entry(world.url("/corrupt"), "r" + std::to_string(round) + "/x/corrupt", sha1("right")));
    auto r = run(downloader(21), entries);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().display().find("checksum mismatch for 'corrupt'"), std::string::npos) << r.error().display();
    // Transfers the engine was still running stop at their next chunk.
    for (int wait = 0; wait < 200 && any_temporary(root); ++wait) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(any_temporary(root)) << "round " << round;
  }
}

// Batches far longer than the tasks that exist at once: every file lands
// and is counted, and with one transfer at a time a failure in the middle
// leaves files asked for before it in place and none after it. The items'
// tasks reach their places in no set order, so "before" is the order the
// server saw the requests in. (The file whose checks and rename run beside
// the failing transfer may be dropped with the batch; a file counted done
// has landed.)
TEST_F(DownloaderTest, LongBatchesFinishEveryFileAndStopAtAFailure) {
  constexpr int kFiles = 120;
  server.route("GET", "/bad", Reply::text(404, "missing"));
  server.route("GET", "/ok", Reply::text(200, "ok"));
  for (int failing : {-1, 60}) {
    SCOPED_TRACE(failing);
    const std::string dir = "long" + std::to_string(failing);
    std::vector<DownloadEntry> entries;
    for (int i = 0; i < kFiles; ++i)
      entries.push_back(entry(server.url(i == failing ? "/bad" : "/ok") + "?n=" + std::to_string(i),
                              dir + "/" + std::to_string(i % 7) + "/" + std::to_string(i), sha1("ok")));
    ProgressChannel wide(512);
    const std::size_t asked_before = server.requests().size();
    auto r = block_on(downloader(failing < 0 ? 3 : 1).download_all(entries, wide.sender()));
    // Transfers the engine was still running stop at their next chunk and
    // remove their temporaries.
    for (int wait = 0; wait < 3000 && any_temporary(root); ++wait) std::this_thread::sleep_for(10ms);
    std::vector<std::uint64_t> done;
    while (wide.size() > 0) {
      auto ev = block_on(wide.receive());
      if (auto* d = std::get_if<corvane::net::DownloadFileDone>(&*ev)) done.push_back(d->files_done);
    }
    std::sort(done.begin(), done.end());
    // Each file's place in the order its request reached the server.
    std::vector<int> asked_at(kFiles, -1);
    const auto seen = server.requests();
    for (std::size_t k = asked_before; k < seen.size(); ++k) {
      const std::string& target = seen[k].target;
      const auto n = target.find("?n=");
      if (n != std::string::npos) asked_at[std::stoi(target.substr(n + 3))] = static_cast<int>(k - asked_before);
    }
    int landed = 0, landed_after = 0;
    for (int i = 0; i < kFiles; ++i)
      if (fs::exists(root / dir / std::to_string(i % 7) / std::to_string(i))) {
        ++landed;
        landed_after += failing >= 0 && asked_at[i] > asked_at[failing];
      }
    if (failing < 0) {
      ASSERT_TRUE(r) << r.error().display();
      EXPECT_EQ(landed, kFiles);
      std::vector<std::uint64_t> expected(kFiles);
      for (int i = 0; i < kFiles; ++i) expected[i] = i + 1;
      EXPECT_EQ(done, expected);
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().display().starts_with("download error: HTTP error: HTTP status 404"))
          << r.error().display();
      EXPECT_GE(landed, 1);
      ASSERT_GE(asked_at[failing], 0);
      EXPECT_LE(landed, asked_at[failing]);
      EXPECT_EQ(landed_after, 0);
      // Nothing is asked for once the failure is known.
      EXPECT_EQ(seen.size() - asked_before, static_cast<std::size_t>(asked_at[failing]) + 1);
      // Every file counted done had landed when it was counted.
      EXPECT_LE(done.size(), static_cast<std::size_t>(landed));
      for (std::size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i], i + 1);
    }
    EXPECT_FALSE(any_temporary(root));
  }
}

}  // namespace
