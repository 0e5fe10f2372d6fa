/*
 * Tests commands that go to the configured directories at once and merge their answers into one
 * reply, and reads that go to a single directory. In a merged reply the first success in
 * configuration order supplies the data, and failures of the others are listed as errors in that
 * same order. A plain "Not found" is left out of that list, and if nothing else remains the
 * command gives its own fallback. Updates and deletions first look the server up in each
 * directory's listing, since its id may differ from one directory to the next.
 */
#include "app/settings_file.hpp"
#include "directory/configured.hpp"
#include "app/temp_folders.hpp"
#include "directory/entries.hpp"
#include "directory/fan_out.hpp"
#include "directory/servers.hpp"
#include "directory/gate.hpp"
#include "directory/session.hpp"
#include "fakes/fake_directory.hpp"
#include "platform/json/json.hpp"

#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

namespace tarnavel::directory {
namespace {

namespace rt = platform::runtime;
namespace json = platform::json;
using fakes::FakeDirectory;
using fakes::Reply;
using namespace std::chrono_literals;

class Writes : public ::testing::Test {
 protected:
  // A later call replaces the earlier list, which lets one test go through several configurations.
  void configure(std::vector<std::string> urls) { testing::configure_directories(std::move(urls)); }
  // Folds a reply into one string. The "error: " prefix keeps a failure from matching a successful
  // reply with the same text.
  static std::string text(const app::Reply& r) { return r ? *r : "error: " + r.error().message(); }
  static Reply listing_reply(const std::string& id, const std::string& manifest = "m") {
    return Reply::text(200, FakeDirectory::server_json(id, id, manifest));
  }
  app::testing::TempFolders folders;
  tarnavel::app::Endpoints endpoints;
  const app::args::NewServer server{"n", {}, {}, "m", "public", "1.20.1", "fabric", {}};
};

// Returns the whole reply when it is not JSON, so a failed comparison prints what came back. Valid
// JSON must contain data.id as a string.
std::string data_id(const std::string& reply) {
  auto v = json::parse(reply);
  return v ? *v->find("data")->find("id")->if_string() : reply;
}

TEST_F(Writes, FirstDirectoryInOrderWinsEvenWhenItAnswersLast) {
  FakeDirectory a, b;
  Reply slow = listing_reply("A");
  // B answers about 200 ms before A, so taking the first answer to arrive would give the wrong id.
  slow.delay = 200ms;
  a.route("POST", "/servers", slow);
  b.route("POST", "/servers", listing_reply("B"));
  configure({a.base(), b.base()});
  auto reply = rt::block_on(create_server(endpoints, "", "acc", server));
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(data_id(*reply), "A");
  EXPECT_NE(reply->find(R"("errors":[])"), std::string::npos);
  EXPECT_EQ(a.requests().back().header("Authorization"), "Bearer vq_1");
}

TEST_F(Writes, NotFoundEverywhereGivesEachCommandsFallback) {
  FakeDirectory a, b;
  for (auto* d : {&a, &b}) {
    d->route("POST", "/servers", Reply::text(404, R"({"error":"Not found"})"));
    // Update and delete search this listing before they send anything, so without it they would
    // fail at the lookup and never reach the 404 routes.
    d->set_servers(FakeDirectory::listing({FakeDirectory::server_json("s", "S", "m")}));
    d->route("PATCH", "/servers/s", Reply::text(404, R"({"error":"Not found"})"));
    d->route("DELETE", "/servers/s", Reply::text(404, ""));
  }
  // The second round has no directories at all and must end in the same texts as a 404 from both.
  for (auto urls : {std::vector<std::string>{a.base(), b.base()}, std::vector<std::string>{}}) {
    configure(urls);
    EXPECT_EQ(text(rt::block_on(create_server(endpoints, "", "acc", server))),
              "error: no directory accepted the server");
    EXPECT_EQ(text(rt::block_on(update_server(endpoints, "", "acc", "s", std::nullopt, {}))),
              "error: server not found on any directory");
    // A server that is already gone counts as deleted, so the 404s produce neither a failure nor
    // an entry in the errors.
    EXPECT_EQ(text(rt::block_on(delete_server(endpoints, "", "acc", "s", std::nullopt))), R"({"errors":[]})");
  }
  // Still one after both rounds, so the round without directories sent nothing.
  EXPECT_EQ(a.count("PATCH", "/servers/s"), 1u);
  EXPECT_EQ(a.requests().back().method, "DELETE");
}

TEST_F(Writes, AServerNoDirectoryListsFailsWithEachLookupText) {
  FakeDirectory a, b;
  configure({a.base(), b.base()});
  // The fakes list no servers here, so neither the id nor the manifest address finds one. The
  // update joins the lookup failures with a bar, while the deletion below succeeds and returns
  // them in its errors array.
  auto reply = rt::block_on(update_server(endpoints, "", "acc", "s", std::string("m"), {}));
  EXPECT_EQ(text(reply), "error: " + a.base() + ": 404 Not Found: s not on " + a.base() + " | " + b.base() +
                             ": 404 Not Found: s not on " + b.base());
  auto deleted = rt::block_on(delete_server(endpoints, "", "acc", "s", std::nullopt));
  EXPECT_EQ(text(deleted), R"({"errors":[")" + a.base() + ": 404 Not Found: s not on " + a.base() + R"(",")" +
                               b.base() + ": 404 Not Found: s not on " + b.base() + R"("]})");
  EXPECT_EQ(a.count("PATCH", "/servers/s") + a.count("DELETE", "/servers/s"), 0u);
}

TEST_F(Writes, AnAbnormalEndIsReportedWhileAnotherValueWins) {
  // The co_return makes this lambda a coroutine, so the exception is thrown while the task runs
  // inside the fan-out and not when the task is created. The job sends no request, so the
  // addresses are mere labels.
  DirectoryJob<int> job = [](std::string directory, std::size_t index) -> rt::Task<DirectoryOutcome<int>> {
    if (index == 0) throw std::runtime_error("boom");
    co_return DirectoryOutcome<int>{
        directory, index, index == 1 ? platform::Result<int>(7) : platform::fail("list servers failed: 500 x")};
  };
  auto collected = rt::block_on(fan_out_directories<int>({"https://a", "https://b", "https://c"}, job));
  EXPECT_EQ(collected.value, 7);
  // The job that threw returned no outcome to take an address from, so its entry names the index.
  // The errors are in directory order: 0 first, then 2.
  EXPECT_EQ(collected.errors, (std::vector<std::string>{"task for directory 0 ended abnormally: boom",
                                                        "https://c: list servers failed: 500 x"}));
}

TEST_F(Writes, LookupPrefersTheIdAndIsNotRepeatedOnARetry) {
  FakeDirectory a, b, c;
  // For id s and manifest m, the first entry matches by manifest and the second by id. The id has
  // to win even though x comes first in the list.
  a.set_servers(
      FakeDirectory::listing({FakeDirectory::server_json("x", "X", "m"), FakeDirectory::server_json("s", "S", "o")}));
  // Nothing here has the id s, so the manifest address finds the server under this directory's own
  // id, b-7.
  b.set_servers(FakeDirectory::listing({FakeDirectory::server_json("b-7", "S", "m")}));
  c.set_servers(FakeDirectory::listing({FakeDirectory::server_json("c-1", "S", "m")}));
  // This body replaces the status in the error text, and the 401 at its start is what still marks
  // the call for a repeat.
  a.route_sequence("PATCH", "/servers/s", {Reply::text(401, "401 session expired"), listing_reply("s")});
  b.route("PATCH", "/servers/b-7", listing_reply("b-7"));
  configure({a.base(), b.base()});
  auto fields = json::parse(R"({"name":"N"})");
  auto reply = rt::block_on(update_server(endpoints, "", "acc", "s", std::string("m"), *fields->if_object()));
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(data_id(*reply), "s");
  EXPECT_EQ(a.count("PATCH", "/servers/s"), 2u);
  // The 401 repeated only the PATCH and the exchange, giving two of each. The id found by the
  // first lookup was used again.
  EXPECT_EQ(a.count("GET", "/servers"), 1u);
  EXPECT_EQ(a.exchanges(), 2u);
  EXPECT_EQ(b.count("PATCH", "/servers/b-7"), 1u);
  // The body holds just the changed fields. The directory's own id appears only in the path.
  EXPECT_EQ(b.requests().back().body, R"({"name":"N"})");

  // Without a manifest URL a directory that lists the server under its own
  // id is left alone.
  configure({c.base()});
  auto unchanged = rt::block_on(update_server(endpoints, "", "acc", "s", std::nullopt, {}));
  EXPECT_EQ(text(unchanged), "error: " + c.base() + ": 404 Not Found: s not on " + c.base());
}

TEST_F(Writes, ReadingAsksOnlyTheConfiguredDirectory) {
  FakeDirectory a;
  a.route_sequence("GET", "/servers/s/admins",
                   {Reply::text(401, ""), Reply::text(200, R"({"admins":[{"uuid":"u"}]})")});
  a.route("GET", "/servers/s/whitelist", Reply::text(401, ""));
  configure({a.base()});
  EXPECT_EQ(text(rt::block_on(list_entries(EntryList::admins, endpoints, "https://x.example/", "acc", "s"))),
            "error: https://x.example: not a configured directory");
  // The address is checked against the configuration before a session is requested, so not even an
  // exchange went out.
  EXPECT_EQ(a.requests().size(), 0u);
  // Surrounding spaces and trailing slashes are removed before the address is compared with the
  // configured ones. Fields the directory left out come back as null.
  EXPECT_EQ(text(rt::block_on(list_entries(EntryList::admins, endpoints, "  " + a.base() + "// ", "acc", "s"))),
            R"({"admins":[{"uuid":"u","username":null}],"owner_uuid":null,"owner_username":null})");
  EXPECT_EQ(text(rt::block_on(list_entries(EntryList::whitelist, endpoints, a.base(), "acc", "s"))),
            "error: list whitelist failed: 401 Unauthorized");
  // The first 401 caused one repeat, and the second became the answer.
  EXPECT_EQ(a.count("GET", "/servers/s/whitelist"), 2u);
}

TEST_F(Writes, AdditionsAndRemovalsFollowTheNotFoundRule) {
  FakeDirectory a, b;
  configure({a.base(), b.base()});
  for (auto* d : {&a, &b}) {
    // The same 404 body at both directories leaves no other error to report, so the addition ends
    // in its fallback text.
    d->route("POST", "/servers/s/admins", Reply::text(404, R"({"error":"Not found"})"));
    d->route("DELETE", "/servers/s/admins/u", Reply::text(404, ""));
    d->route("DELETE", "/servers/s/whitelist/u", Reply::text(500, ""));
  }
  EXPECT_EQ(text(rt::block_on(add_entry(EntryList::admins, endpoints, "", "acc", "s", "Alex"))),
            "error: server not found on any directory");
  EXPECT_EQ(text(rt::block_on(remove_entry(EntryList::admins, endpoints, "", "acc", "s", "u"))), R"({"errors":[]})");
  EXPECT_EQ(text(rt::block_on(remove_entry(EntryList::whitelist, endpoints, "", "acc", "s", "u"))),
            R"({"errors":[")" + a.base() + R"(: remove whitelist failed: 500 Internal Server Error",")" + b.base() +
                R"(: remove whitelist failed: 500 Internal Server Error"]})");

  // The status is 404 in both replies, but only the exact "Not found" body is treated as a missing
  // server. The other text is reported as a real error, and b's reply is left out.
  a.route("POST", "/servers/s/whitelist", Reply::text(404, "no such server"));
  b.route("POST", "/servers/s/whitelist", Reply::text(404, R"({"error":"Not found"})"));
  EXPECT_EQ(text(rt::block_on(add_entry(EntryList::whitelist, endpoints, "", "acc", "s", "Alex"))),
            "error: " + a.base() + ": add whitelist failed: no such server");
  // Once b accepts, its entry becomes the data, and a's failure moves from the error text into the
  // errors array.
  b.route("POST", "/servers/s/whitelist", Reply::text(201, R"({"username":"Alex","uuid":"u1"})"));
  EXPECT_EQ(text(rt::block_on(add_entry(EntryList::whitelist, endpoints, "", "acc", "s", "Alex"))),
            R"({"data":{"uuid":"u1","username":"Alex"},"errors":[")" + a.base() +
                R"(: add whitelist failed: no such server"]})");
  EXPECT_EQ(b.requests().back().body, R"({"username":"Alex"})");

  // Ids are percent-encoded as single path segments: a/b becomes a%2Fb and u?# becomes u%3F%23.
  // Unencoded, the slash would add a segment and the question mark would start a query.
  a.route("DELETE", "/servers/a%2Fb/admins/u%3F%23", Reply::text(204, ""));
  configure({a.base()});
  EXPECT_EQ(text(rt::block_on(remove_entry(EntryList::admins, endpoints, "", "acc", "a/b", "u?#"))),
            R"({"errors":[]})");
  EXPECT_EQ(a.count("DELETE", "/servers/a%2Fb/admins/u%3F%23"), 1u);
}

TEST_F(Writes, AHungExchangeCostsOnlyItsOwnDirectory) {
  FakeDirectory hung, b, c, d;
  testing::Gate gate;
  hung.server().route("POST", FakeDirectory::kSessionPath, gate.hold(Reply::text(503, "")));
  b.route("POST", "/servers", listing_reply("B"));
  c.route("POST", "/servers", listing_reply("C"));
  d.route("POST", "/servers", Reply::text(400, "bad name"));
  configure({hung.base(), b.base(), c.base(), d.base()});
  auto creating = boost::asio::co_spawn(rt::task_strand(), create_server(endpoints, "", "acc-hung-write", server),
                                        boost::asio::use_future);
  // Waits until the other three directories have received the POST while the first is still held.
  // It also stops when the command finishes early, and the checks below then judge the reply.
  testing::eventually([&] {
    bool all = true;
    for (auto* dir : {&b, &c, &d}) all = all && dir->count("POST", "/servers") == 1;
    return all || creating.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  gate.open();
  auto reply = creating.get();
  ASSERT_TRUE(reply) << reply.error().message();
  // B and C both succeed. B comes earlier in the configuration, and the held directory ahead of it
  // failed.
  EXPECT_EQ(data_id(*reply), "B");
  // The held directory's address appears twice because the session error already begins with it
  // and the merge adds it again. C's success is not mentioned.
  EXPECT_NE(
      reply->find(R"("errors":[")" + hung.base() + ": " + hung.base() + R"(: directory session exchange failed",")" +
                  d.base() + R"(: create server failed: bad name"]})"),
      std::string::npos)
      << *reply;
}

TEST_F(Writes, ConcurrentReadsOfOneDirectoryShareOneExchange) {
  FakeDirectory a;
  testing::Gate gate;
  // The held reply names its own token, so the GETs can be traced back to this one exchange.
  a.server().route("POST", FakeDirectory::kSessionPath, gate.hold(Reply::text(200, R"({"token":"vq_shared"})")));
  a.route("GET", "/servers/s/admins", Reply::text(200, R"({"admins":[]})"));
  a.route("GET", "/servers/s/whitelist", Reply::text(200, R"({"players":[]})"));
  configure({a.base()});
  auto admins = boost::asio::co_spawn(rt::task_strand(),
                                      list_entries(EntryList::admins, endpoints, a.base(), "acc-reads", "s"),
                                      boost::asio::use_future);
  auto whitelist = boost::asio::co_spawn(rt::task_strand(),
                                         list_entries(EntryList::whitelist, endpoints, a.base(), "acc-reads", "s"),
                                         boost::asio::use_future);
  // One read exchanges, the other waits behind it for the same directory.
  const auto key = session_cache_key(a.base(), "acc-reads");
  // Two users of the key mean that one read is exchanging and the other is queued behind it.
  // Opening the gate sooner could let the second read find a cached session without ever having
  // waited.
  EXPECT_TRUE(testing::eventually(
      [&] { return gate.held() == 1 && DirectorySessionCache::instance().exchange_locks().users(key) == 2; }));
  gate.open();
  // The two lists differ in shape: admins come back as an object with the owner's fields, the
  // whitelist as a bare array taken from players.
  EXPECT_EQ(text(admins.get()), R"({"admins":[],"owner_uuid":null,"owner_username":null})");
  EXPECT_EQ(text(whitelist.get()), "[]");
  EXPECT_EQ(a.exchanges(), 1u);
  for (const auto& seen : a.requests()) {
    if (seen.method == "GET") {
      EXPECT_EQ(seen.header("Authorization"), "Bearer vq_shared");
    }
  }
}

}  // namespace
}  // namespace tarnavel::directory
