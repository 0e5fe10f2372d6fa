/*
 * Checks the directory's REST layer in two stages: the builders that turn arguments into a
 * request, and the calls that send one and decode the reply. The first test compares URLs, headers
 * and bodies without sending anything. The fixture's test sets a reply on the fake, runs the
 * matching call to completion and compares the value or the failure text. Setting a route again
 * replaces its reply, so each reply has to be set before the call it is meant for.
 */
#include "directory/rest.hpp"

#include "app/http_clients.hpp"
#include "fakes/fake_directory.hpp"
#include "platform/http/reason_phrase.hpp"
#include "platform/json/json.hpp"

#include <gtest/gtest.h>

namespace tarnavel::directory {
namespace {

namespace rt = platform::runtime;
using fakes::Reply;

// Empty when the header is absent, which the checks below keep apart from "Bearer " with an empty
// token.
std::optional<std::string> auth(const DirectoryCall& c) { return c.request.headers.get("Authorization"); }

TEST(DirectoryRequests, UrlsSegmentsQueriesAndHeaders) {
  auto list = list_servers_call("https://d.example//", std::nullopt, "a b&c");
  ASSERT_TRUE(list);
  // Both trailing slashes of the base are dropped. The space becomes a plus sign and & becomes
  // %26, so the text stays one parameter.
  EXPECT_EQ(list->request.url, "https://d.example/servers?q=a+b%26c");
  EXPECT_FALSE(auth(*list));
  // An empty query leaves out "?q=" altogether, and an empty token counts as no token.
  auto plain = list_servers_call("https://d.example/", std::string(""), "");
  EXPECT_EQ(plain->request.url, "https://d.example/servers");
  EXPECT_FALSE(auth(*plain));
  // A line break cannot stand in a header value. The call is still built, but without the header.
  EXPECT_FALSE(auth(*list_servers_call("https://d.example", std::string("vq_\n"), "")));
  EXPECT_EQ(auth(*list_servers_call("https://d.example", std::string("vq_1"), "")), "Bearer vq_1");
  EXPECT_FALSE(list_servers_call("not a url", std::nullopt, ""));

  // Holds characters that would end a path segment or start a query or fragment, plus a letter of
  // two UTF-8 bytes, which becomes %C3%A9. In a path the space is %20, not the plus sign used in
  // queries.
  const std::string id = "a/b?c#d é";
  const std::pair<DirectoryCall, const char*> rows[] = {
      {delete_server_call("https://d.example/", "", id), "DELETE https://d.example/servers/a%2Fb%3Fc%23d%20%C3%A9"},
      {list_admins_call("https://d.example", "", id), "GET https://d.example/servers/a%2Fb%3Fc%23d%20%C3%A9/admins"},
      {remove_admin_call("https://d.example", "", "s", "u/1?"), "DELETE https://d.example/servers/s/admins/u%2F1%3F"},
      {list_whitelist_call("https://d.example", "", "-._~"), "GET https://d.example/servers/-._~/whitelist"},
      {remove_whitelist_call("https://d.example", "", "s", "#"), "DELETE https://d.example/servers/s/whitelist/%23"},
      {add_whitelist_call("https://d.example", "", "s", "Alex"), "POST https://d.example/servers/s/whitelist"},
  };
  for (const auto& [c, line] : rows) {
    EXPECT_EQ(c.request.method + " " + c.request.url, line);
    // Unlike the list call, these send the header even when the token is empty.
    EXPECT_EQ(auth(c), "Bearer ") << line;
  }

  auto fields = platform::json::parse(R"({"name":"n","b":{"z":1,"a":[{"y":2,"x":3}]},"a":null})");
  auto update = update_server_call("https://d.example", "vq_1", "s", *fields->if_object());
  EXPECT_EQ(update.request.method, "PATCH");
  // Keys are sorted at every depth, so the body does not depend on the caller's order: "a" moves
  // ahead of "b", and "x" ahead of "y" inside the array. The null is sent, not dropped.
  EXPECT_EQ(update.request.body->segments.at(0).bytes, R"({"a":null,"b":{"a":[{"x":3,"y":2}],"z":1},"name":"n"})");
  EXPECT_EQ(add_admin_call("https://d.example", "t", "s", "A\"x").request.body->segments.at(0).bytes,
            R"({"username":"A\"x"})");
  EXPECT_EQ(platform::http::status_text(401), "401 Unauthorized");
  EXPECT_EQ(platform::http::status_text(599), "599 <unknown status code>");
}

class DirectoryCalls : public ::testing::Test {
 protected:
  platform::http::Client client() { return *tarnavel::app::http_client(tarnavel::app::Endpoints{}); }
  fakes::FakeDirectory dir;
};

TEST_F(DirectoryCalls, StatusRuleAndFailureTexts) {
  struct Case {
    int status;
    std::string body;
    const char* error;  // nullptr: success
  };
  // Statuses 203 and 299 go on to decoding, while 300 already fails on the status. An empty body
  // with status 200 gets past that rule and fails in the decoder, with a different text.
  const Case cases[] = {
      {203, R"({"servers":[],"extra":{"n":1}})", nullptr},
      {299, R"({"servers":[]})", nullptr},
      {300, "", "list servers failed: 300 Multiple Choices"},
      {200, "", "error decoding response body: EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    dir.route("GET", "/servers", Reply::text(c.status, c.body));
    auto r = rt::block_on(directory_list_servers(client(), dir.base() + "//", std::nullopt, ""));
    if (!c.error)
      EXPECT_TRUE(r) << c.status << " " << platform::error_string(r.error());
    else
      EXPECT_EQ(r ? "" : platform::error_string(r.error()), c.error) << c.status;
  }

  dir.route("POST", "/servers", Reply::text(409, R"({"error":"exists"})"));
  auto created = rt::block_on(
      directory_create_server(client(), dir.base(), "vq_1", {"n", {}, {}, "m", "public", "1", "l", {}}));
  ASSERT_FALSE(created);
  // A failed create reports the reply's body as it came, where the list call gives the status.
  EXPECT_EQ(created.error().message(), R"(create server failed: {"error":"exists"})");
  // Taken before the second create, whose request would otherwise be the last one in the log.
  const auto posted = dir.requests().back();
  // With nothing in the body, the status is the reason.
  dir.route("POST", "/servers", Reply::text(502, ""));
  auto bare = rt::block_on(
      directory_create_server(client(), dir.base(), "vq_1", {"n", {}, {}, "m", "public", "1", "l", {}}));
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().message(), "create server failed: HTTP 502 Bad Gateway");
  EXPECT_EQ(posted.header("Content-Type"), "application/json");
  // Compared with the shared body builder and not with a literal, so this checks that the body is
  // sent unchanged, not what it looks like.
  EXPECT_EQ(posted.body, app::args::new_server_body({"n", {}, {}, "m", "public", "1", "l", {}}));

  dir.route("POST", "/servers/s/admins", Reply::text(200, ""));
  auto added = rt::block_on(directory_add_admin(client(), dir.base(), "vq_1", "s", "Alex"));
  ASSERT_FALSE(added);
  // message() holds the outer text alone and the decoder's complaint sits in cause(). The list
  // cases above see both, because error_string() joins them.
  EXPECT_EQ(added.error().message(), "error decoding response body");
  ASSERT_TRUE(added.error().cause());

  dir.route("DELETE", "/servers/s", Reply::text(204, ""));
  // A 204 has no body, so delete must succeed without decoding one, whereas the add above fails on
  // an empty body.
  EXPECT_TRUE(rt::block_on(directory_delete_server(client(), dir.base(), "vq_1", "s")));
  dir.route("DELETE", "/servers/s", Reply::text(404, "gone"));
  auto deleted = rt::block_on(directory_delete_server(client(), dir.base(), "vq_1", "s"));
  // Delete reports the status and leaves out the body "gone", unlike create.
  EXPECT_EQ(deleted ? "" : deleted.error().message(), "delete server failed: 404 Not Found");

  dir.route("GET", "/servers/s/whitelist", Reply::text(200, R"({"players":[{"uuid":"u","x":1}]})"));
  auto players = rt::block_on(directory_list_whitelist(client(), dir.base(), "vq_1", "s"));
  ASSERT_TRUE(players);
  EXPECT_EQ(*players, (std::vector<WhitelistEntry>{{"u", std::nullopt}}));
}

}  // namespace
}  // namespace tarnavel::directory
