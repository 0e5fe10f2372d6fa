#include "corvane/net/bundle.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <set>
#include <thread>

#include "corvane/net/file_check.hpp"
#include "net_fixture.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/store/file_store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using corvane::game::AssetItem;
using corvane::game::DownloadFile;
using corvane::game::TextFile;
using corvane::net::BundleProgress;
using corvane::net::ProgressChannel;
using net_test::sha1;
using net_test::slurp;
using net_test::spit;
using platform::runtime::block_on;

// The verification pass over a list of its own.
platform::runtime::Task<corvane::error::CoreResult<std::vector<std::string>>> verify_bundle(
    std::vector<AssetItem> items, corvane::net::ProgressSender progress, std::uint32_t job_limit,
    std::shared_ptr<corvane::net::KnownGood> known_good = {}) {
  return corvane::net::verify_shared_bundle(std::make_shared<const std::vector<AssetItem>>(std::move(items)),
                                            std::move(progress), job_limit, std::move(known_good));
}

// Takes every message queued on the channel.
std::vector<BundleProgress> drain(const ProgressChannel& ch) {
  std::vector<BundleProgress> out;
  while (ch.size() > 0) {
    auto ev = block_on(ch.receive());
    if (!ev) break;
    out.push_back(std::get<BundleProgress>(*ev));
  }
  return out;
}

std::vector<std::uint64_t> currents(const std::vector<BundleProgress>& msgs) {
  std::vector<std::uint64_t> out;
  for (const auto& m : msgs) out.push_back(m.current);
  return out;
}

class BundleTest : public net_test::FolderTest {
 protected:
  BundleTest() : FolderTest("corvane-bundle-") {}

  std::string at(const std::string& rel) const { return (root / rel).string(); }
  AssetItem text(const std::string& rel, std::string content) const {
    return AssetItem::c_file(TextFile{at(rel), std::move(content)});
  }
  AssetItem asset(const std::string& rel, std::string digest, bool native = false) const {
    DownloadFile f{at(rel), std::move(digest), 7, "http://127.0.0.1:1/" + rel};
    return native ? AssetItem::native_asset(std::move(f)) : AssetItem::asset(std::move(f));
  }

  ProgressChannel channel{256};
};

TEST_F(BundleTest, EmptyListsReturnAtOnceWithoutMessages) {
  auto placed = block_on(corvane::net::run_bundle({}, channel.sender(), 4));
  ASSERT_TRUE(placed);
  EXPECT_TRUE(placed->empty());
  auto verified = block_on(verify_bundle({}, channel.sender(), 4));
  ASSERT_TRUE(verified);
  EXPECT_TRUE(verified->empty());
  EXPECT_EQ(channel.size(), 0u);
}

TEST_F(BundleTest, TextFilesWrittenOnceAndProgressInOrderWithOneJob) {
  spit(root / "kept.txt", "old");
  std::vector<AssetItem> items{text("a/b/new.json", "{\"x\":1}"), text("kept.txt", "new"), text("top.txt", "")};
  auto r = block_on(corvane::net::run_bundle(items, channel.sender(), 1));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(slurp(root / "a/b/new.json"), "{\"x\":1}");
  EXPECT_EQ(slurp(root / "kept.txt"), "old");
  EXPECT_TRUE(fs::is_regular_file(root / "top.txt"));
  // Only the placed files are left: no temporary names beside them.
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) files += e.is_regular_file();
  EXPECT_EQ(files, 3u);

  auto msgs = drain(channel);
  EXPECT_EQ(currents(msgs), (std::vector<std::uint64_t>{1, 2, 3}));
  for (const auto& m : msgs) {
    EXPECT_EQ(m.total, 3u);
    EXPECT_EQ(m.stage, "bundle");
  }
}

TEST_F(BundleTest, DownloadableItemsListedWhenMissingOrStale) {
  spit(root / "good", "good");
  spit(root / "stale", "changed");
  spit(root / "upper", "upper");
  spit(root / "nodigest", "anything");
  fs::create_directories(root / "dir");
  std::string upper = sha1("upper");
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  std::vector<AssetItem> items{
      asset("good", sha1("good")),
      asset("stale", sha1("stale")),
      asset("upper", upper),
      asset("nodigest", ""),
      asset("dir", sha1("dir")),
      asset("objects/ab/missing", sha1("m")),
      asset("natives/lib.jar", "", true),
  };
  auto r = block_on(corvane::net::run_bundle(items, channel.sender(), 3));
  ASSERT_TRUE(r) << r.error().display();
  std::set<std::string> listed;
  for (const auto& e : *r) listed.insert(e.path.string());
  EXPECT_EQ(listed, (std::set<std::string>{at("stale"), at("upper"), at("dir"), at("objects/ab/missing"),
                                           at("natives/lib.jar")}));
  for (const auto& e : *r) {
    if (e.path == at("natives/lib.jar")) {
      EXPECT_EQ(e.label, "natives");
      EXPECT_EQ(e.sha1, std::nullopt);
      EXPECT_EQ(e.dir, root / "natives");
      EXPECT_EQ(e.name, "lib.jar");
    } else {
      EXPECT_EQ(e.label, "assets");
      EXPECT_TRUE(e.sha1.has_value());
    }
    EXPECT_EQ(e.size, 7u);
  }
  // Nothing is created for a downloadable item.
  EXPECT_FALSE(fs::exists(root / "objects"));
  EXPECT_FALSE(fs::exists(root / "natives"));
  // Every value from 1 to total once, in whatever order.
  auto seen = currents(drain(channel));
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7}));
}

TEST(BundleEntry, DirAndNameOfThePath) {
  struct Case {
    std::string path, dir, name;
  };
  const Case cases[] = {
      {"/games/assets/objects/ab/abcd", "/games/assets/objects/ab", "abcd"},
      {"bare.jar", "", "bare.jar"},
      {"", ".", ""},
      {"/", ".", ""},
      {"libs/..", "libs", ""},
      {std::string("x/bad\xff.jar"), "x", "bad\xEF\xBF\xBD.jar"},
  };
  for (const auto& c : cases) {
    auto e = corvane::net::download_entry_for(AssetItem::asset(DownloadFile{c.path, "", 0, "u"}));
    ASSERT_TRUE(e) << c.path;
    EXPECT_EQ(e->dir, fs::path(c.dir)) << c.path;
    EXPECT_EQ(e->name, c.name) << c.path;
  }
  EXPECT_FALSE(corvane::net::download_entry_for(AssetItem::c_file(TextFile{"a", "b"})));
}

TEST_F(BundleTest, VerifyReportsDifferingPresentFilesOnly) {
  spit(root / "good", "good");
  spit(root / "bad", "tampered");
  std::vector<AssetItem> items{asset("good", sha1("good")), asset("bad", sha1("bad")), asset("missing", sha1("x")),
                               asset("good", ""), text("t.txt", "t")};
  auto r = block_on(verify_bundle(items, channel.sender(), 4));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, (std::vector<std::string>{at("bad")}));
  auto msgs = drain(channel);
  ASSERT_EQ(msgs.size(), 2u);
  for (const auto& m : msgs) {
    EXPECT_EQ(m.total, 2u);
    EXPECT_EQ(m.stage, "verify");
  }

  // Nothing present to check: no job, no message.
  std::vector<AssetItem> none{asset("missing", sha1("x")), asset("good", ""), text("t.txt", "t")};
  auto empty = block_on(verify_bundle(none, channel.sender(), 4));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(channel.size(), 0u);
}

TEST_F(BundleTest, VerifyHashesOnlyFilesChangedSinceTheirCheck) {
  spit(root / "kept", "kept");
  spit(root / "changed", "changed");
  auto known = std::make_shared<corvane::net::KnownGood>();
  auto tx = channel.sender();  // one sender for the three passes keeps the channel open
  // The check notes what matched; nothing is to be downloaded.
  auto listed = block_on(
      corvane::net::run_bundle({asset("kept", sha1("kept")), asset("changed", sha1("changed"))}, tx, 4, known));
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
  EXPECT_EQ(drain(channel).size(), 2u);
  // Rewritten after its check (the same size): hashed again and reported.
  spit(root / "changed", "CHANGED");
  // Noted under another digest: that digest is not taken on trust either.
  auto r = block_on(verify_bundle({asset("kept", sha1("kept")), asset("changed", sha1("changed"))}, tx, 4, known));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, (std::vector<std::string>{at("changed")}));
  EXPECT_EQ(drain(channel).size(), 2u);
  EXPECT_FALSE(known->holds(root / "kept", sha1("other")));

  // A noted file is not read again: a digest noted for it is believed while
  // the file is untouched (no real file has this one).
  known->add(root / "kept", sha1("never hashed"));
  auto trusted = block_on(verify_bundle({asset("kept", sha1("never hashed"))}, tx, 4, known));
  ASSERT_TRUE(trusted);
  EXPECT_TRUE(trusted->empty());
  // Every checked file still has its progress message.
  EXPECT_EQ(drain(channel).size(), 1u);
}

// A file whose digest the store knows gets the store's verified copy in
// the placement pass itself: a link, noted as confirmed, and no download
// entry. The verification that trusts what the preparation confirmed then
// looks at none of those again, while a file nobody confirmed is hashed.
TEST_F(BundleTest, ThePlacementPassLinksFromTheStoreAndTheVerificationTrustsWhatItConfirmed) {
  auto store = platform::store::FileStore::at(root / "store");
  ASSERT_TRUE(store);
  fs::create_directories(root / "other");
  spit(root / "other" / "obj", "stored");
  struct stat fetched {};
  ASSERT_EQ(::stat((root / "other" / "obj").c_str(), &fetched), 0);
  auto other = platform::fs::DirHandle::open(root / "other");
  ASSERT_TRUE(other);
  ASSERT_EQ(store->adopt(sha1("stored"), *other, "obj", fetched).outcome, platform::store::FileStore::Outcome::done);

  auto known = std::make_shared<corvane::net::KnownGood>();
  auto tx = channel.sender();
  auto listed = block_on(corvane::net::run_bundle(
      {asset("game/obj", sha1("stored")), asset("game/missing", sha1("nowhere"))}, tx, 4, known, {}, store));
  ASSERT_TRUE(listed) << listed.error().display();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().path, root / "game" / "missing");
  EXPECT_EQ(slurp(root / "game" / "obj"), "stored");
  struct stat placed {};
  ASSERT_EQ(::stat((root / "game" / "obj").c_str(), &placed), 0);
  EXPECT_EQ(placed.st_ino, fetched.st_ino);
  EXPECT_TRUE(known->confirmed(at("game/obj"), sha1("stored")));
  EXPECT_EQ(drain(channel).size(), 2u);

  // Replaced (as an entry, so the store's file stays whole) after the pass.
  spit(root / "replacement", "other content");
  fs::rename(root / "replacement", root / "game" / "obj");
  spit(root / "unconfirmed", "wrong");
  auto list = std::make_shared<const std::vector<AssetItem>>(
      std::vector<AssetItem>{asset("game/obj", sha1("stored")), asset("unconfirmed", sha1("right"))});
  using corvane::net::VerifyTrust;
  auto trusted = block_on(corvane::net::verify_shared_bundle(list, tx, 4, known, VerifyTrust::confirmed));
  ASSERT_TRUE(trusted) << trusted.error().display();
  EXPECT_EQ(*trusted, (std::vector<std::string>{at("unconfirmed")}));
  EXPECT_EQ(drain(channel).size(), 2u);
  auto looked = block_on(corvane::net::verify_shared_bundle(list, tx, 4, known, VerifyTrust::unchanged));
  ASSERT_TRUE(looked);
  std::vector<std::string> differing = *looked;
  std::sort(differing.begin(), differing.end());
  EXPECT_EQ(differing, (std::vector<std::string>{at("game/obj"), at("unconfirmed")}));
}

// The lines the passes wrote to the Play log, every other message dropped.
std::vector<std::string> notes_in(const ProgressChannel& ch) {
  std::vector<std::string> out;
  while (ch.size() > 0) {
    auto ev = block_on(ch.receive());
    if (!ev) break;
    if (const auto* note = std::get_if<corvane::net::FileNote>(&*ev)) out.push_back(note->line);
  }
  return out;
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// A chmod through one folder's link changes every folder that shares the
// store's file: the next placement pass of any of them puts the published
// bits back on the store's file, which mends them all, and names it. A file
// in other bits that the store does not hold is fetched afresh, named too,
// and the verification pass counts such a file as differing.
TEST_F(BundleTest, AChangedModeIsPutRightForEveryFolderAndNamed) {
  auto store = platform::store::FileStore::at(root / "store");
  ASSERT_TRUE(store);
  for (const unsigned mode : {0600u, 0000u, 0640u}) {
    SCOPED_TRACE(mode);
    // A channel closes with its last sender: each pass gets its own.
    auto fresh = [](ProgressChannel& ch) {
      ch = ProgressChannel{256};
      return ch.sender();
    };
    const std::string tag = std::to_string(mode);
    const std::string content = "library " + tag;
    fs::create_directories(root / ("a" + tag));
    spit(root / ("a" + tag) / "lib.jar", content);
    struct stat fetched {};
    ASSERT_EQ(::stat(at("a" + tag + "/lib.jar").c_str(), &fetched), 0);
    auto a = platform::fs::DirHandle::open(root / ("a" + tag));
    ASSERT_TRUE(a);
    ASSERT_EQ(store->adopt(sha1(content), *a, "lib.jar", fetched).outcome, platform::store::FileStore::Outcome::done);
    const std::string lib_b = "b" + tag + "/lib.jar";
    auto first = block_on(corvane::net::run_bundle({asset(lib_b, sha1(content))}, fresh(channel), 4,
                                                   std::make_shared<corvane::net::KnownGood>(), {}, store));
    ASSERT_TRUE(first && first->empty());

    ASSERT_EQ(::chmod(at("a" + tag + "/lib.jar").c_str(), mode), 0);
    ASSERT_EQ(mode_of(at(lib_b)), mode);
    auto verified = block_on(verify_bundle({asset(lib_b, sha1(content))}, fresh(channel), 4));
    ASSERT_TRUE(verified);
    EXPECT_EQ(*verified, std::vector<std::string>{at(lib_b)});

    auto placed = block_on(corvane::net::run_bundle({asset(lib_b, sha1(content))}, fresh(channel), 4,
                                                    std::make_shared<corvane::net::KnownGood>(), {}, store));
    ASSERT_TRUE(placed) << placed.error().display();
    EXPECT_TRUE(placed->empty());
    for (const std::string& lib : {"a" + tag + "/lib.jar", lib_b}) {
      EXPECT_EQ(mode_of(at(lib)), 0644u) << lib;
      EXPECT_EQ(slurp(at(lib)), content) << lib;
    }
    char published[8];
    std::snprintf(published, sizeof published, "%04o", mode);
    EXPECT_EQ(notes_in(channel), std::vector<std::string>{at(lib_b) + ": its mode was " + published +
                                                          ", not 0644; its published mode is put back"});

    // A folder's own file the store does not hold: fetched afresh.
    const std::string own = "own" + tag + "/lib.jar";
    fs::create_directories(root / ("own" + tag));
    spit(at(own), "own " + tag);
    ASSERT_EQ(::chmod(at(own).c_str(), mode), 0);
    auto fetch = block_on(corvane::net::run_bundle({asset(own, sha1("own " + tag))}, fresh(channel), 4,
                                                   std::make_shared<corvane::net::KnownGood>(), {}, store));
    ASSERT_TRUE(fetch);
    ASSERT_EQ(fetch->size(), 1u);
    EXPECT_EQ(fetch->front().path, at(own));
    EXPECT_EQ(notes_in(channel), std::vector<std::string>{at(own) + ": its mode was " + published +
                                                          ", not 0644; a fresh copy is put in place"});
  }
}

// A game file in its published bits that another user owns, with the right
// bytes, is kept, judged by whether the user who runs the game may read it.
TEST(FileCheck, AReadableFileOfAnotherUserIsKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another user and a change of user need root";
  char dir_name[] = "/tmp/corvane-file-check.XXXXXX";
  ASSERT_NE(::mkdtemp(dir_name), nullptr);
  const fs::path dir(dir_name);
  ::chmod(dir.c_str(), 0755);
  spit(dir / "lib.jar", "bytes");
  ASSERT_EQ(::chmod((dir / "lib.jar").c_str(), 0644), 0);
  ASSERT_EQ(::chown((dir / "lib.jar").c_str(), 65534, 65534), 0);
  const DownloadFile file{(dir / "lib.jar").string(), sha1("bytes"), 5, "http://127.0.0.1:1/lib.jar"};
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65533) != 0 || ::setuid(65533) != 0) ::_exit(100);
    corvane::net::KnownGood note;
    ::_exit(static_cast<int>(corvane::net::check_download_file(file, nullptr, &note)));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  fs::remove_all(dir);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(corvane::net::Found::matching));
}

TEST_F(BundleTest, VerifyFailsOnUnreadableFile) {
  fs::create_directories(root / "dir");
  auto r = block_on(verify_bundle({asset("dir", sha1("x"))}, channel.sender(), 4));
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<corvane::error::CoreError::Io>(r.error().value));
  EXPECT_TRUE(r.error().display().starts_with("IO error: ")) << r.error().display();
}

TEST_F(BundleTest, ClosedChannelDoesNotStopTheWork) {
  channel.close();
  auto r = block_on(corvane::net::run_bundle({text("a.txt", "a"), asset("m", "")}, channel.sender(), 2));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->size(), 1u);
  EXPECT_EQ(slurp(root / "a.txt"), "a");
}

TEST_F(BundleTest, FirstFailureStopsTheWaitingJobs) {
  spit(root / "blocker", "a file where a directory is needed");
  std::vector<AssetItem> items{text("blocker/sub/x.txt", "x")};
  for (int i = 0; i < 20; ++i) items.push_back(text("ok/" + std::to_string(i) + ".txt", "ok"));
  auto r = block_on(corvane::net::run_bundle(items, channel.sender(), 1));
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<corvane::error::CoreError::Io>(r.error().value));
  EXPECT_TRUE(r.error().display().starts_with("IO error: ")) << r.error().display();

  // Give any job that would wrongly go on the time to do so.
  std::this_thread::sleep_for(200ms);
  std::size_t written = 0;
  if (fs::exists(root / "ok"))
    for (const auto& e : fs::directory_iterator(root / "ok")) written += e.is_regular_file();
  auto msgs = drain(channel);
  // Every job that reported did its work, and the failing one was the last
  // to report: the jobs after it never started.
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(written, msgs.size() - 1);
  std::vector<std::uint64_t> expected(msgs.size());
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = i + 1;
  EXPECT_EQ(currents(msgs), expected);
}

// Passes far longer than the jobs that exist at once: every job runs, in
// order, and a failure anywhere stops the jobs after it.
TEST_F(BundleTest, LongPassesRunEveryJobInOrderAndStopAtAFailure) {
  constexpr int kItems = 150;
  for (int failing : {-1, 0, 40, 149}) {
    SCOPED_TRACE(failing);
    const std::string dir = "long" + std::to_string(failing);
    spit(root / "blocker", "a file where a directory is needed");
    std::vector<AssetItem> items;
    for (int i = 0; i < kItems; ++i)
      items.push_back(i == failing ? text("blocker/sub/x.txt", "x")
                                   : text(dir + "/" + std::to_string(i) + ".txt", std::to_string(i)));
    ProgressChannel wide(512);
    auto r = block_on(corvane::net::run_bundle(items, wide.sender(), 1));
    std::this_thread::sleep_for(failing < 0 ? 0ms : 100ms);
    auto msgs = drain(wide);
    std::size_t written = 0;
    if (fs::exists(root / dir))
      for (const auto& e : fs::directory_iterator(root / dir)) written += e.is_regular_file();
    std::vector<std::uint64_t> expected(failing < 0 ? kItems : failing + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = i + 1;
    EXPECT_EQ(currents(msgs), expected);
    if (failing < 0) {
      ASSERT_TRUE(r) << r.error().display();
      EXPECT_EQ(written, static_cast<std::size_t>(kItems));
      EXPECT_EQ(slurp(root / dir / "149.txt"), "149");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(written, static_cast<std::size_t>(failing));
    }
  }
}

// Each file is a named pipe: a job hashing it stays blocked while it holds
// its permit until the test writes to the pipe. The test counts the pipes
// with a reader at each moment, which is the number of jobs at work: in a
// verification pass, and in a check ahead and the placement pass after it,
// which share one limit.
TEST_F(BundleTest, JobLimitNeverExceeded) {
  constexpr int kFiles = 6;
  constexpr std::uint32_t kLimit = 2;
  for (bool ahead_first : {false, true}) {
    SCOPED_TRACE(ahead_first ? "check ahead, then placement" : "verification");
    const std::string prefix = ahead_first ? "ahead" : "verify";
    std::vector<AssetItem> items;
    std::vector<fs::path> pipes;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = prefix + "-pipe" + std::to_string(i);
      pipes.push_back(root / name);
      ASSERT_EQ(::mkfifo(pipes.back().c_str(), 0600), 0);
      items.push_back(asset(name, sha1("x")));
    }
    auto known = std::make_shared<corvane::net::KnownGood>();
    // A channel of its own: it closes once the pass's sender is gone.
    ProgressChannel progress{256};
    auto run = std::async(std::launch::async, [&]() -> corvane::error::CoreResult<std::size_t> {
      if (!ahead_first) {
        auto r = block_on(verify_bundle(items, progress.sender(), kLimit));
        if (!r) return std::unexpected(r.error());
        return r->size();
      }
      // The check takes the first half, the placement pass the rest.
      auto ahead = std::make_shared<corvane::net::CheckAhead>(known, kLimit);
      ahead->start(std::vector<AssetItem>(items.begin(), items.begin() + kFiles / 2));
      auto r = block_on(corvane::net::run_bundle(std::vector<AssetItem>(items.begin() + kFiles / 2, items.end()),
                                                 progress.sender(), kLimit, known, ahead));
      if (!r) return std::unexpected(r.error());
      return r->size();
    });

    std::set<fs::path> released;
    std::size_t most = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (released.size() < pipes.size() && std::chrono::steady_clock::now() < deadline) {
      // Writers opened now keep their readers busy until the scan is over.
      std::vector<std::pair<fs::path, int>> open;
      for (const auto& p : pipes) {
        if (released.count(p)) continue;
        int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) open.emplace_back(p, fd);
      }
      most = std::max(most, open.size());
      EXPECT_LE(open.size(), kLimit);
      for (auto& [p, fd] : open) {
        EXPECT_EQ(::write(fd, "x", 1), 1);
        ::close(fd);
        released.insert(p);
      }
      std::this_thread::sleep_for(10ms);
    }
    // Unblock whatever is still waiting, so a failure cannot hang the test.
    for (const auto& p : pipes)
      if (!released.count(p)) {
        int fd = ::open(p.c_str(), O_RDWR | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
    ASSERT_EQ(released.size(), pipes.size());
    EXPECT_GE(most, 1u);
    auto r = run.get();
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(*r, 0u);
    auto seen = currents(drain(progress));
    std::sort(seen.begin(), seen.end());
    // The check ahead reports nothing of its own.
    EXPECT_EQ(seen,
              ahead_first ? (std::vector<std::uint64_t>{1, 2, 3}) : (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));
  }
}

// A check started ahead notes what it found good. The placement pass then
// takes such a file as it was while it is unchanged, hashes again what
// changed since, and lists whatever the check could not settle, as if there
// had been no check.
TEST_F(BundleTest, CheckAheadSparesReadingOnlyUnchangedGoodFiles) {
  for (const char* name : {"good", "later", "trusted", "other"}) spit(root / name, name);
  spit(root / "stale", "changed");
  fs::create_directories(root / "dir");
  auto known = std::make_shared<corvane::net::KnownGood>();
  auto ahead = std::make_shared<corvane::net::CheckAhead>(known, 2);
  std::vector<AssetItem> items{asset("good", sha1("good")),   asset("later", sha1("later")),
                               asset("stale", sha1("stale")), asset("dir", sha1("dir")),
                               asset("gone", sha1("gone")),   asset("trusted", sha1("never hashed"))};
  ahead->start(items);
  block_on(ahead->finished());
  EXPECT_TRUE(known->holds(root / "good", sha1("good")));
  EXPECT_TRUE(known->holds(root / "later", sha1("later")));
  for (const char* name : {"stale", "dir", "gone", "trusted"}) EXPECT_FALSE(known->holds(root / name, sha1(name)));

  // Rewritten after its check (the same size): read again and listed.
  spit(root / "later", "LATER");
  // Noted under a digest no real file has: taken without a read.
  known->add(root / "trusted", sha1("never hashed"));
  // Not covered by the check: looked at by the pass itself.
  items.push_back(asset("other", sha1("other")));
  items.push_back(asset("fresh", sha1("fresh")));
  auto r = block_on(corvane::net::run_bundle(items, channel.sender(), 2, known, ahead));
  ASSERT_TRUE(r) << r.error().display();
  std::set<std::string> listed;
  for (const auto& e : *r) listed.insert(e.path.string());
  EXPECT_EQ(listed, (std::set<std::string>{at("later"), at("stale"), at("dir"), at("gone"), at("fresh")}));
  EXPECT_EQ(drain(channel).size(), items.size());
}

}  // namespace
