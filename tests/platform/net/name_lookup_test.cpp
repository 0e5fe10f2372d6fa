#include "platform/net/name_lookup.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "platform/fs/temp_dir.hpp"
#include "platform/net/hosts_file.hpp"
#include "platform/process/run.hpp"

namespace platform::net {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using boost::asio::ip::tcp;

std::future<Result<Endpoints>> ask(const Resolver& resolve, std::string host, std::uint16_t port) {
  return boost::asio::co_spawn(runtime::task_strand(), resolve(std::move(host), port), boost::asio::use_future);
}

Endpoints loopback(std::uint16_t port) {
  return Endpoints{tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port)};
}

// A name whose lookup hangs holds one lookup however often it is asked for,
// on however many ports and in whatever case, and a name asked for beside it
// is answered at once; each asker gets the addresses with its own port.
TEST(PooledResolver, AHangingNameHoldsOneLookupAndDelaysNoOther) {
  std::mutex mu;
  std::map<std::string, int> calls;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Resolver resolve = pooled_resolver([&, released](const std::string& host, std::uint16_t port) -> Result<Endpoints> {
    {
      std::lock_guard lock(mu);
      ++calls[host];
    }
    if (host == "dead.test") released.wait();
    return Endpoints{tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port)};
  });
  std::vector<std::future<Result<Endpoints>>> dead;
  dead.push_back(ask(resolve, "dead.test", 1));
  for (int i = 1; i < 200; ++i)
    dead.push_back(ask(resolve, i % 2 ? "DEAD.test" : "dead.test", static_cast<std::uint16_t>(1 + i)));
  auto live = ask(resolve, "live.test", 2);
  ASSERT_EQ(live.wait_for(30s), std::future_status::ready);
  auto found = live.get();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->at(0).port(), 2);
  for (auto& d : dead) EXPECT_EQ(d.wait_for(0s), std::future_status::timeout);
  {
    // While the name hangs, every asker of it, whenever it came, waits on
    // the one lookup. (An asker that only arrives after the answer may look
    // the name up anew, so the count is taken before the release.)
    std::lock_guard lock(mu);
    EXPECT_LE(calls["dead.test"], 1);
    EXPECT_EQ(calls["DEAD.test"], 0);
    EXPECT_EQ(calls["live.test"], 1);
  }
  release.set_value();
  for (std::size_t i = 0; i < dead.size(); ++i) {
    auto got = dead[i].get();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->at(0).port(), 1 + i);
  }
  std::lock_guard lock(mu);
  EXPECT_GE(calls["dead.test"], 1);
  EXPECT_EQ(calls["DEAD.test"], 0);
}

// Distinct names whose lookups hang hold a thread each; the pool grows, so a
// name asked for beside a dozen of them is answered at once.
TEST(PooledResolver, DistinctHangingNamesDelayNoOther) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Resolver resolve = pooled_resolver([released](const std::string& host, std::uint16_t port) -> Result<Endpoints> {
    if (host.starts_with("hang-")) released.wait();
    return Endpoints{tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port)};
  });
  std::vector<std::future<Result<Endpoints>>> hung;
  for (int i = 0; i < 12; ++i) hung.push_back(ask(resolve, "hang-" + std::to_string(i) + ".test", 1));
  std::vector<std::future<Result<Endpoints>>> live;
  for (int i = 0; i < 5; ++i) live.push_back(ask(resolve, "live-" + std::to_string(i) + ".test", 2));
  for (auto& l : live) {
    ASSERT_EQ(l.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(l.get());
  }
  release.set_value();
  for (auto& h : hung) EXPECT_TRUE(h.get());
}

// Lookups that wait for a thread behind hanging ones: one whose askers all
// gave up is dropped when its turn comes, so it costs no thread; a name asked
// for again afterwards is looked up anew, once.
TEST(PooledResolver, DropsALookupWhoseAskersGaveUpBeforeItStarted) {
  std::mutex mu;
  std::map<std::string, int> calls;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  LookupOptions options;
  options.max_threads = 1;
  Resolver resolve = pooled_resolver(
      [&, released](const std::string& host, std::uint16_t port) -> Result<Endpoints> {
        {
          std::lock_guard lock(mu);
          ++calls[host];
        }
        if (host == "hang.test") released.wait();
        return loopback(port);
      },
      options);
  auto hung = ask(resolve, "hang.test", 1);
  // The only thread hangs before anything else is asked for.
  for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
    {
      std::lock_guard lock(mu);
      if (calls["hang.test"] == 1) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  // Two askers of one name; both give up while it waits for the thread.
  auto strand = runtime::task_strand();
  boost::asio::cancellation_signal first, second;
  std::promise<bool> first_done, second_done;
  for (auto [signal, done] : {std::pair{&first, &first_done}, std::pair{&second, &second_done}})
    boost::asio::co_spawn(
        strand, resolve("gave-up.test", 2),
        boost::asio::bind_cancellation_slot(signal->slot(),
                                            [done](std::exception_ptr e, Result<Endpoints>) { done->set_value(!e); }));
  auto still = ask(resolve, "still-wanted.test", 3);
  std::this_thread::sleep_for(100ms);
  for (auto* signal : {&first, &second})
    boost::asio::post(strand, [signal] { signal->emit(boost::asio::cancellation_type::terminal); });
  EXPECT_FALSE(first_done.get_future().get());
  EXPECT_FALSE(second_done.get_future().get());
  release.set_value();
  ASSERT_TRUE(hung.get());
  auto got = still.get();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->at(0).port(), 3);
  auto again = ask(resolve, "gave-up.test", 4).get();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->at(0).port(), 4);
  std::lock_guard lock(mu);
  EXPECT_EQ(calls["gave-up.test"], 1);  // only the lookup asked for after
  EXPECT_EQ(calls["still-wanted.test"], 1);
}

// Threads held by hanging lookups that nobody waits for any more do not
// count against the bound: a name asked for afterwards gets a thread at once.
TEST(PooledResolver, HangingLookupsNobodyWaitsForHoldUpNoLaterName) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> hanging{0};
  LookupOptions options;
  options.max_threads = 2;
  Resolver resolve = pooled_resolver(
      [&, released](const std::string& host, std::uint16_t port) -> Result<Endpoints> {
        if (host.starts_with("hang-")) {
          ++hanging;
          released.wait();
        }
        return loopback(port);
      },
      options);
  auto strand = runtime::task_strand();
  std::vector<std::unique_ptr<boost::asio::cancellation_signal>> signals;
  std::vector<std::future<bool>> gave_up;
  for (int i = 0; i < 2; ++i) {
    signals.push_back(std::make_unique<boost::asio::cancellation_signal>());
    auto done = std::make_shared<std::promise<bool>>();
    gave_up.push_back(done->get_future());
    boost::asio::co_spawn(
        strand, resolve("hang-" + std::to_string(i) + ".test", 1),
        boost::asio::bind_cancellation_slot(signals.back()->slot(),
                                            [done](std::exception_ptr e, Result<Endpoints>) { done->set_value(!e); }));
  }
  // Both threads hang, then their askers give up.
  for (auto until = std::chrono::steady_clock::now() + 30s; hanging < 2 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(hanging.load(), 2);
  for (auto& signal : signals)
    boost::asio::post(strand, [s = signal.get()] { s->emit(boost::asio::cancellation_type::terminal); });
  for (auto& g : gave_up) EXPECT_FALSE(g.get());
  auto live = ask(resolve, "live.test", 3);
  ASSERT_EQ(live.wait_for(30s), std::future_status::ready);
  auto got = live.get();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->at(0).port(), 3);
  release.set_value();
}

// Far more names that hang than the bound, all still waited for: a name
// asked after them is looked up once those have run long enough to be taken
// for hanging ones, before any of them ends, and the threads stay within the
// hard cap.
TEST(PooledResolver, ANameAfterManyHangingOnesIsAnsweredWithinTheCap) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> hanging{0}, most{0};
  LookupOptions options;
  options.max_threads = 2;
  Resolver resolve = pooled_resolver(
      [&, released](const std::string& host, std::uint16_t port) -> Result<Endpoints> {
        if (host.starts_with("hang-")) {
          int now = ++hanging;
          for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
          }
          released.wait();
        }
        return loopback(port);
      },
      options);
  std::vector<std::future<Result<Endpoints>>> hung;
  for (int i = 0; i < 30; ++i) hung.push_back(ask(resolve, "hang-" + std::to_string(i) + ".test", 1));
  auto live = ask(resolve, "live.test", 2);
  ASSERT_EQ(live.wait_for(30s), std::future_status::ready);
  auto got = live.get();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->at(0).port(), 2);
  for (auto& h : hung) EXPECT_EQ(h.wait_for(0s), std::future_status::timeout);
  EXPECT_LE(most.load(), 8);  // four times the bound
  release.set_value();
  for (auto& h : hung) EXPECT_TRUE(h.get());
}

// Whatever needs no thread (literals, the immediate answers) is answered at
// once while every thread hangs, and so are names asked for afterwards.
TEST(PooledResolver, AnswersWithoutAThreadBesideAnyNumberOfHangingNames) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> blocking_calls{0};
  LookupOptions options;
  options.max_threads = 4;
  options.immediate = [](const std::string& host, std::uint16_t port) -> std::optional<Endpoints> {
    if (host == "listed.test") return loopback(port);
    return std::nullopt;
  };
  Resolver resolve = pooled_resolver(
      [&, released](const std::string&, std::uint16_t port) -> Result<Endpoints> {
        ++blocking_calls;
        released.wait();
        return loopback(port);
      },
      options);
  std::vector<std::future<Result<Endpoints>>> hung;
  for (int i = 0; i < 20; ++i) hung.push_back(ask(resolve, "hang-" + std::to_string(i) + ".test", 1));
  for (const char* host : {"listed.test", "LISTED.test", "127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    auto f = ask(resolve, host, 7);
    if (std::string_view(host) == "LISTED.test") {
      // Not an immediate answer (the callback compares exactly): it waits.
      EXPECT_EQ(f.wait_for(200ms), std::future_status::timeout);
      hung.push_back(std::move(f));
      continue;
    }
    ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
    auto got = f.get();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->at(0).port(), 7);
  }
  EXPECT_LE(blocking_calls.load(), 4);
  release.set_value();
  for (auto& h : hung) EXPECT_TRUE(h.get());
}

TEST(NumericAddress, TakesEveryFormTheSystemTakesAndNoName) {
  struct Case {
    const char* host;
    const char* address;  // nullptr: a name
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1"}, {"::1", "::1"}, {"127.1", "127.0.0.1"}, {"0x7f000001", "127.0.0.1"},
      {"localhost", nullptr},     {"", nullptr},  {"1.2.3.4.5", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    auto got = numeric_address(c.host, 80);
    if (!c.address) {
      EXPECT_FALSE(got);
      continue;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(got->at(0).address().to_string(), c.address);
    EXPECT_EQ(got->at(0).port(), 80);
  }
}

// Switch files and what the C library does with host names under each (as
// glibc 2.36 reads them).
constexpr auto kSystem = HostsSwitch::system;
constexpr auto kFiles = HostsSwitch::files_first;
constexpr auto kMerge = HostsSwitch::files_merge;
constexpr auto kNone = HostsSwitch::no_service;
struct SwitchCase {
  std::string text;
  HostsSwitch order;
};
const SwitchCase kSwitchCases[] = {
    {"hosts: files dns\n", kFiles},
    {"# hosts: dns\npasswd: files\nhosts:\tfiles [NOTFOUND=return] mdns4_minimal dns\n", kFiles},
    {"hosts: dns files\n", kSystem},
    // An action where a service belongs ends the list: no service at all.
    {"hosts: [!UNAVAIL=return] files\n", kNone},
    {"passwd: files\n", kSystem},
    {"hosts: myhostname files\n", kSystem},
    // Of two hosts lines the last counts, an empty one too.
    {"hosts: files\nhosts: dns\n", kSystem},
    {"hosts: dns\nhosts: files dns\n", kFiles},
    {"hosts: dns\npasswd: files\nhosts: files # the last\n", kFiles},
    {"hosts: files\nhosts:\n", kNone},
    {"hosts: files dns\nhosts:\n", kNone},
    {"hosts: files\nhosts\n", kNone},
    {"hosts:\n", kNone},
    // A last line without its line feed is never read.
    {"hosts: dns\nhosts: files", kSystem},
    {"hosts: files\nhosts: dns", kFiles},
    // The name ends at white space or a colon; colons and blanks after it
    // are passed over; names are compared exactly.
    {"hosts files\n", kFiles},
    {"  hosts :: files\n", kFiles},
    {"hosts: dns\nHOSTS: files\n", kSystem},
    {"hosts: dns\nhostsfoo: files\n", kSystem},
    {"hosts: files#dns\nhosts: dns#files\n", kSystem},
    {"hosts: dns\r\n", kSystem},
    {"hosts: files\r\n", kFiles},
    {"hosts: files\0\nhosts: dns\n"s, kSystem},
    // A known database's line that does not parse leaves no switch; an
    // unknown database's line is passed over.
    {"hosts: files [NOTFOUND=retrun] dns\n", kSystem},
    {"hosts: files [NOTFOUND=return\n", kSystem},
    {"hosts: files\npasswd: files [bad\n", kSystem},
    {"hosts: files\nsudoers: files [bad\n", kFiles},
    // "merge" on the file's success: the name it lists has no address.
    // Another status's merge, or a later action for success, leaves the
    // file's answer.
    {"hosts: files [ notfound = RETURN ] dns [!SUCCESS=merge]\n", kFiles},
    {"hosts: files [SUCCESS=merge] dns\n", kMerge},
    {"hosts: files [SUCCESS=merge]\n", kMerge},
    {"hosts: files [success = Merge NOTFOUND=return] dns\n", kMerge},
    {"hosts: files [!NOTFOUND=merge] dns\n", kMerge},
    {"hosts: files [SUCCESS=return SUCCESS=merge] dns\n", kMerge},
    {"hosts: files [SUCCESS=merge SUCCESS=return] dns\n", kFiles},
    {"hosts: files [!SUCCESS=merge] dns\n", kFiles},
    {"hosts: files [NOTFOUND=merge] dns\n", kFiles},
    {"hosts: dns [SUCCESS=merge] files\n", kSystem},
};

TEST(HostsFile, ReadsTheSwitchAsTheSystemDoes) {
  for (const auto& c : kSwitchCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hosts_switch(c.text), c.order);
  }
}

// The same switch files beside the system's own lookups: getent (hosts, by
// gethostbyname2; ahosts, by getaddrinfo) in a user, mount and network
// namespace of its own with the files mounted over /etc/nsswitch.conf and
// /etc/hosts, and no DNS to reach. Wherever the hosts file answers with an
// address, both of the system's lookups give the same address; where the
// file answers "no address", the system's lookups find nothing, crash or
// disagree with each other (a merge), and never both give the address.
TEST(HostsFile, AnswersAsTheSystemDoesBesideGetent) {
  fs::testing::TempDir dir;
  const auto hosts = dir.root / "hosts";
  const auto nsswitch = dir.root / "nsswitch.conf";
  { std::ofstream(hosts, std::ios::binary) << "10.1.2.3 switch.test\n"; }
  auto getent = [&] {
    process::Command cmd;
    cmd.program = "unshare";
    cmd.args = {"--user",
                "--map-root-user",
                "--mount",
                "--net",
                "sh",
                "-c",
                std::string("mount --bind \"$1\" /etc/nsswitch.conf && mount --bind \"$2\" /etc/hosts || exit 100\n") +
                    "getent hosts switch.test >/dev/null && echo hosts\n"
                    "getent ahosts switch.test 2>/dev/null | grep -q '^10.1.2.3 ' && echo ahosts\n"
                    "exit 0",
                "sh",
                nsswitch.string(),
                hosts.string()};
    return process::run(std::move(cmd));
  };
  for (const auto& c : kSwitchCases) {
    SCOPED_TRACE(c.text);
    { std::ofstream(nsswitch, std::ios::binary | std::ios::trunc) << c.text; }
    auto system = getent();
    if (!system || system->status.signaled || system->status.code == 100 || system->status.code == 1) {
      GTEST_SKIP() << "no namespace of its own here: " << (system ? system->err : error_string(system.error()));
    }
    const bool by_name = system->out.find("hosts\n") == 0;
    const bool by_getaddrinfo = system->out.find("ahosts\n") != std::string::npos;
    HostsFile file(hosts.string(), nsswitch.string());
    auto asked = boost::asio::co_spawn(runtime::task_strand(), file.lookup("switch.test", 80), boost::asio::use_future);
    auto found = asked.get();
    ASSERT_EQ(found.has_value(), c.order != kSystem);
    if (found && !found->empty()) {
      EXPECT_TRUE(by_name && by_getaddrinfo) << "the system finds nothing, the file answers: " << system->out;
      ASSERT_EQ(found->size(), 1u);
      EXPECT_EQ(found->at(0).address().to_string(), "10.1.2.3");
    }
    if (found && found->empty()) {
      EXPECT_FALSE(by_name && by_getaddrinfo) << "the system answers, the file says no address";
    }
  }
}

// With no service at all every name has no address, listed or not, and the
// file is not needed for that answer.
TEST(HostsFile, NoServiceAnswersNoAddressForEveryName) {
  fs::testing::TempDir dir;
  const auto nsswitch = dir.root / "nsswitch.conf";
  { std::ofstream(nsswitch, std::ios::binary) << "hosts: files dns\nhosts:\n"; }
  HostsFile file((dir.root / "missing-hosts").string(), nsswitch.string());
  for (const char* host : {"localhost", "switch.test", "dns-1.test"}) {
    SCOPED_TRACE(host);
    auto asked = boost::asio::co_spawn(runtime::task_strand(), file.lookup(host, 80), boost::asio::use_future);
    auto found = asked.get();
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->empty());
  }
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path.string() + ".new", std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  std::filesystem::rename(path.string() + ".new", path);
}

TEST(HostsFile, ListsEveryAddressOfANameAndFollowsChanges) {
  fs::testing::TempDir dir;
  // The file is reached through a link, as some systems keep it.
  const auto hosts = dir.root / "hosts";
  const auto nsswitch = dir.root / "nsswitch.conf";
  write_file(dir.root / "hosts-0",
             "# comment\n127.0.0.1 localhost\n::1 localhost ip6-localhost\n"
             "127.0.0.5\tServer.Test alias.test # trailing comment\nnot-an-address other.test\n"
             "::1 server.test\n127.0.0.6 before.test\0after.test\n"s);
  std::filesystem::create_symlink("hosts-0", hosts);
  write_file(nsswitch, "hosts: files dns\n");
  HostsFile file(hosts.string(), nsswitch.string());
  auto addresses = [&](const std::string& host) {
    std::vector<std::string> out;
    auto asked = boost::asio::co_spawn(runtime::task_strand(), file.lookup(host, 25565), boost::asio::use_future);
    if (auto found = asked.get())
      for (const auto& e : *found) out.push_back(e.address().to_string() + ":" + std::to_string(e.port()));
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(addresses("localhost"), (V{"127.0.0.1:25565", "::1:25565"}));
  EXPECT_EQ(addresses("server.test"), (V{"127.0.0.5:25565", "::1:25565"}));
  EXPECT_EQ(addresses("ALIAS.TEST"), (V{"127.0.0.5:25565"}));
  EXPECT_EQ(addresses("ip6-localhost"), (V{"::1:25565"}));
  EXPECT_EQ(addresses("before.test"), (V{"127.0.0.6:25565"}));
  EXPECT_TRUE(addresses("after.test").empty());  // a NUL byte ends its line
  EXPECT_TRUE(addresses("other.test").empty());
  EXPECT_TRUE(addresses("comment").empty());

  // Once the files may be looked at again (at most once a second), the
  // first lookup after a change sees it, however the file was changed.
  struct Change {
    const char* what;
    std::function<void()> make;
    const char* host;
    V expected;
  };
  auto in_place = [&](const char* text) {
    std::ofstream out(dir.root / "hosts-0", std::ios::binary | std::ios::trunc);
    out << text;
  };
  const Change changes[] = {
      {"written in place", [&] { in_place("127.0.0.9 late.test\n"); }, "late.test", {"127.0.0.9:25565"}},
      {"renamed over",
       [&] { write_file(dir.root / "hosts-0", "127.0.0.10 late.test\n"); },
       "late.test",
       {"127.0.0.10:25565"}},
      {"a link swapped",
       [&] {
         write_file(dir.root / "hosts-1", "127.0.0.11 late.test\n");
         std::filesystem::create_symlink("hosts-1", dir.root / "hosts.link");
         std::filesystem::rename(dir.root / "hosts.link", hosts);
       },
       "late.test",
       {"127.0.0.11:25565"}},
      {"a name taken out", [&] { write_file(dir.root / "hosts-1", "127.0.0.12 other.test\n"); }, "late.test", {}},
      {"the switch asks the DNS first", [&] { write_file(nsswitch, "hosts: dns files\n"); }, "other.test", {}},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    std::this_thread::sleep_for(1100ms);
    c.make();
    EXPECT_EQ(addresses(c.host), c.expected);
  }
}

}  // namespace
}  // namespace platform::net
