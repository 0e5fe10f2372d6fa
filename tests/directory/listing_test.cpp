/*
 * Runs the merged server listing against fake directories and checks merge order, the cache file,
 * owner flags, query handling and session exchanges. A test sets its fakes' answers, names the
 * directories and manual servers through configure(), then runs the coroutine to completion with
 * list() and compares names, errors and the cache. configure() has to come before list(), since
 * the listing takes its directories from there and not from an argument. The last two tests hold
 * exchanges at a gate, so they tell overlapping work from serial work by who gets through, not by
 * measured time.
 */
#include "directory/listing.hpp"

#include "platform/fs/atomic_file.hpp"
#include "app/settings_file.hpp"
#include "directory/configured.hpp"
#include "app/temp_folders.hpp"
#include "directory/servers_cache.hpp"
#include "directory/gate.hpp"
#include "fakes/fake_directory.hpp"

#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

namespace tarnavel::directory {
namespace {

namespace rt = platform::runtime;
using fakes::FakeDirectory;
using fakes::Reply;

class Listing : public ::testing::Test {
 protected:
  void configure(std::vector<std::string> urls, std::vector<app::ServerListing> manual = {}) {
    testing::configure_directories(std::move(urls), std::move(manual));
  }
  ServerListResult list(std::optional<std::string> token, std::string query = "") {
    return rt::block_on(list_servers(endpoints, "", std::move(token), std::move(query)));
  }
  // Joins name and source directory, so that one comparison checks order, identity and origin. A
  // listing without a source directory, such as a manual one, ends in "@-".
  static std::vector<std::string> names(const ServerListResult& r) {
    std::vector<std::string> out;
    for (const auto& l : r.servers) out.push_back(l.name + "@" + l.source_directory.value_or("-"));
    return out;
  }
  std::filesystem::path cache_file() const { return folders.config() / "servers_cache.json"; }

  app::testing::TempFolders folders;
  tarnavel::app::Endpoints endpoints;
};

app::ServerListing manual(std::string name, std::string manifest) {
  app::ServerListing l;
  l.id = l.name = std::move(name);
  l.manifest_url = std::move(manifest);
  l.is_manual = true;
  return l;
}

TEST_F(Listing, MergedInConfiguredOrderFirstManifestWinsAndCached) {
  FakeDirectory slow, fast;
  // The first configured directory answers 150 ms late. A merge in order of arrival would
  // therefore put B first and give it m1.
  slow.set_servers(
      FakeDirectory::listing({FakeDirectory::server_json("1", "A", "m1"), FakeDirectory::server_json("2", "A2", "m1")}),
      std::chrono::milliseconds(150));
  fast.set_servers(
      FakeDirectory::listing({FakeDirectory::server_json("9", "B", "m1"), FakeDirectory::server_json("8", "C", "m2")}));
  configure({slow.base(), fast.base()}, {manual("Mine", "m2"), manual("Own", "m3"), manual("Own2", "m3")});
  auto r = list(std::nullopt);
  // A takes m1, so A2 and B both drop out, although A2 comes from A's own directory. Mine loses m2
  // to C. Own and Own2 share m3 and both stay, because live manual servers are held against the
  // directories' manifests and not against each other.
  EXPECT_EQ(names(r), (std::vector<std::string>{"A@" + slow.base(), "C@" + fast.base(), "Own@-", "Own2@-"}));
  EXPECT_FALSE(r.from_cache);
  EXPECT_FALSE(r.error);
  EXPECT_FALSE(slow.requests().back().header("Authorization"));
  auto cached = load_servers_cache();
  ASSERT_TRUE(cached);
  // Four servers were shown but two are cached: manual servers stay out of the file.
  ASSERT_EQ(cached->size(), 2u);
  EXPECT_EQ(cached->at(0).source_directory, slow.base());
}

TEST_F(Listing, OnlyHttpsDirectoriesKeepOwnerFlags) {
  FakeDirectory secure({.tls = true}), plain;
  endpoints.test.extra_ca_pem = fakes::TestCa::shared().cert_pem();
  // Leads the name dir.example to the TLS fake, so the configured URL is https under a host name
  // that the test certificate authority vouches for.
  endpoints.test.connect_to = {secure.server().connect_to("dir.example")};
  secure.set_servers(FakeDirectory::listing({FakeDirectory::server_json("1", "S", "m1", true)}));
  plain.set_servers(FakeDirectory::listing({FakeDirectory::server_json("2", "P", "m2", true)}));
  configure({"https://dir.example", plain.base()});
  auto r = list(std::string("acc"));
  ASSERT_EQ(r.servers.size(), 2u) << r.error.value_or("");
  // Both fakes send the same flag as true, so the scheme alone makes the difference: the listing
  // from plain http loses its owner and admin flags.
  EXPECT_TRUE(r.servers[0].is_owner && r.servers[0].is_admin);
  EXPECT_FALSE(r.servers[1].is_owner || r.servers[1].is_admin);
  // The header carries the token handed out by the exchange, not the account token "acc" given to
  // list().
  EXPECT_EQ(secure.requests().back().header("Authorization"), "Bearer vq_1");
}

TEST_F(Listing, QueryGoesOutUnchangedFiltersLocallyAndLeavesTheCache) {
  FakeDirectory dir;
  dir.set_servers(FakeDirectory::listing(
      {FakeDirectory::server_json("1", "Big SURVIVAL", "m1"), FakeDirectory::server_json("2", "Creative", "m2")}));
  configure({dir.base()});
  auto r = list(std::nullopt, "  SurVival  ");
  // The two spaces on each side go out as plus signs and the case is kept. The fake returns both
  // servers whatever the query, so it is the local filter that trims, ignores case and drops
  // Creative.
  EXPECT_EQ(dir.requests().back().target, "/servers?q=++SurVival++");
  EXPECT_EQ(names(r), (std::vector<std::string>{"Big SURVIVAL@" + dir.base()}));
  // A filtered answer must not be stored, or a later fallback to the cache would show the matches
  // as if they were the whole list.
  EXPECT_FALSE(std::filesystem::exists(cache_file()));
}

TEST_F(Listing, OneEmptyAnswerAndOneFailureKeepTheCache) {
  FakeDirectory empty, broken;
  broken.route("GET", "/servers", Reply::text(500, ""));
  configure({empty.base(), broken.base()});
  ASSERT_TRUE(save_servers_cache({manual("Old", "m9")}));
  const std::string before = *platform::fs::read_whole_file(cache_file());
  auto r = list(std::nullopt);
  // An empty answer still counts as an answer, so Old is not brought back from the cache even
  // though the other directory failed.
  EXPECT_TRUE(r.servers.empty());
  EXPECT_EQ(r.error, broken.base() + ": list servers failed: 500 Internal Server Error");
  EXPECT_EQ(*platform::fs::read_whole_file(cache_file()), before);
}

TEST_F(Listing, NoAnswerShowsTheCacheWithEveryErrorInOrder) {
  FakeDirectory a, b;
  a.route("GET", "/servers", Reply::text(503, ""));
  // The two directories fail at different steps: the first refuses the list request, this one
  // already refuses the exchange.
  b.set_exchange({Reply::text(401, "")});
  configure({a.base(), b.base()}, {manual("Dup", "m9"), manual("New", "m7"), manual("New2", "m7")});
  ASSERT_TRUE(save_servers_cache({manual("Old", "m9")}));
  auto r = list(std::string("acc"));
  EXPECT_TRUE(r.from_cache);
  // Old holds m9 and blocks Dup. New then takes m7 and blocks New2, whereas a live result would
  // have kept both.
  EXPECT_EQ(names(r), (std::vector<std::string>{"Old@-", "New@-"}));
  // Errors follow the configured order and are joined with " | ". The second address appears twice
  // because the exchange error already names its directory and the listing puts the name in front
  // again.
  EXPECT_EQ(r.error, a.base() + ": list servers failed: 503 Service Unavailable | " + b.base() + ": " + b.base() +
                         ": directory session exchange failed");

  configure({});
  auto none = list(std::nullopt);
  EXPECT_TRUE(none.from_cache);
  // With no directory configured nothing has failed, yet the fallback still sets an error, which
  // is empty text rather than an absent value.
  EXPECT_EQ(none.error, "");
  EXPECT_EQ(serialize_server_list_result(none).substr(0, 12), R"({"servers":[)");
}

TEST_F(Listing, AHungExchangeCostsOnlyItsOwnDirectory) {
  FakeDirectory hung, b, c, d;
  testing::Gate gate;
  hung.server().route("POST", FakeDirectory::kSessionPath, gate.hold(Reply::text(503, "")));
  const std::vector<FakeDirectory*> healthy{&b, &c, &d};
  for (std::size_t i = 0; i < healthy.size(); ++i) {
    const std::string n = std::to_string(i);
    healthy[i]->set_servers(FakeDirectory::listing({FakeDirectory::server_json(n, "S" + n, "m" + n)}));
  }
  configure({hung.base(), b.base(), c.base(), d.base()});
  // Started as a future instead of through list(), because this thread has to open the gate while
  // the listing is still running.
  auto listing = boost::asio::co_spawn(rt::task_strand(), list_servers(endpoints, "", std::string("acc-hung"), ""),
                                       boost::asio::use_future);
  // The healthy directories list while the first one's exchange hangs; only
  // then is it let go (failing, if its own limit has not already ended it).
  testing::eventually([&] {
    bool all = true;
    for (auto* dir : healthy) all = all && dir->count("GET", "/servers") == 1;
    // A listing that finishes early also ends the poll, so a wrong result reaches the checks below
    // without a 30-second wait.
    return all || listing.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  gate.open();
  auto r = listing.get();
  EXPECT_EQ(names(r), (std::vector<std::string>{"S0@" + b.base(), "S1@" + c.base(), "S2@" + d.base()}));
  EXPECT_FALSE(r.from_cache);
  EXPECT_EQ(r.error, hung.base() + ": " + hung.base() + ": directory session exchange failed");
  // A directory whose exchange failed is not asked for its list at all, not even anonymously.
  EXPECT_EQ(hung.count("GET", "/servers"), 0u);
}

TEST_F(Listing, SlowExchangesOnEveryDirectoryOverlapAndAllAreListed) {
  FakeDirectory a, b, c, d;
  // Each exchange answers only once all four are under way at once.
  testing::Gate gate(4);
  const std::vector<FakeDirectory*> dirs{&a, &b, &c, &d};
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    const std::string n = std::to_string(i);
    // Were the exchanges made one after another, the first would sit alone at the gate until a
    // time limit ended it, and the checks below would fail.
    dirs[i]->server().route("POST", FakeDirectory::kSessionPath, gate.hold(Reply::text(200, R"({"token":"vq_slow"})")));
    dirs[i]->set_servers(FakeDirectory::listing({FakeDirectory::server_json(n, "S" + n, "m" + n)}));
  }
  configure({a.base(), b.base(), c.base(), d.base()});
  auto r = list(std::string("acc-slow"));
  EXPECT_EQ(names(r),
            (std::vector<std::string>{"S0@" + a.base(), "S1@" + b.base(), "S2@" + c.base(), "S3@" + d.base()}));
  EXPECT_FALSE(r.error) << *r.error;
  for (auto* dir : dirs) {
    EXPECT_EQ(dir->exchanges(), 1u);
    EXPECT_EQ(dir->requests().back().header("Authorization"), "Bearer vq_slow");
  }
}

}  // namespace
}  // namespace tarnavel::directory
