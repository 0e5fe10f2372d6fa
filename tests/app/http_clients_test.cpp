/*
 * Exercises the redirect rule on its own, then inside real clients, and finally the endpoint
 * settings those clients are built from. The client test runs one TLS and one plain fake server
 * whose routes redirect to each other, and sends the same requests through both builders.
 * Endpoints carries the test hooks, an extra CA and connection overrides, that let example host
 * names reach the local TLS server. The remaining tests inspect built options and parsed JSON
 * without sending a request.
 */
#include "app/http_clients.hpp"

#include "fakes/fake_server.hpp"

#include <gtest/gtest.h>

namespace tarnavel::app {
namespace {

using fakes::FakeServer;
using fakes::Reply;
using fakes::ServerOptions;
using platform::http::RedirectDecision;
using platform::http::Request;

// The chain holds the URLs already visited, and one https among them is enough to stop an http
// target. The second case starts at http and is still stopped because c.example was https, so
// checking the first URL alone would miss it. Schemes compare without regard to case, and httpx
// must not pass for http just because it begins with the same letters.
TEST(RefuseHttpsDowngrade, StopsOnlyHttpAfterHttps) {
  struct Case {
    std::string target;
    std::vector<std::string> chain;
    RedirectDecision want;
  } cases[] = {
      {"http://b.example/", {"https://a.example/"}, RedirectDecision::stop},
      {"http://b.example/", {"http://a.example/", "https://c.example/"}, RedirectDecision::stop},
      {"HTTP://b.example/", {"HTTPS://a.example/"}, RedirectDecision::stop},
      {"https://b.example/", {"http://a.example/"}, RedirectDecision::follow},
      {"http://b.example/", {"http://a.example/", "http://c.example/"}, RedirectDecision::follow},
      {"https://b.example/", {"https://a.example/"}, RedirectDecision::follow},
      {"httpx://b.example/", {"https://a.example/"}, RedirectDecision::follow},
  };
  for (const auto& c : cases) EXPECT_EQ(refuse_https_downgrade(c.target, c.chain), c.want) << c.target;
}

// Both names lead to the same TLS server, so a redirect from dir.example to b.example changes host
// while staying on https. The plain server needs no entry, since its URLs are used as they are.
Endpoints loopback(const FakeServer& tls) {
  Endpoints e;
  e.test.extra_ca_pem = fakes::TestCa::shared().cert_pem();
  e.test.connect_to = {tls.connect_to("dir.example"), tls.connect_to("b.example")};
  return e;
}

TEST(HttpClients, BothBuildersRefuseDowngradesAndFollowTheRest) {
  FakeServer tls{ServerOptions{.tls = true}};
  FakeServer plain;
  // The routes chain together: /up on the plain server leads to /down on the TLS one, which leads
  // back to /end on the plain one. Starting at /up therefore goes http, https, http, and starting
  // at /down covers only the last hop.
  plain.route("GET", "/up", Reply::redirect(302, "https://dir.example/down"));
  tls.route("GET", "/down", Reply::redirect(302, plain.url("/end")));
  tls.route("GET", "/across", Reply::redirect(301, "https://b.example/end"));
  plain.route("GET", "/plain", Reply::redirect(307, plain.url("/end")));
  tls.route("GET", "/end", Reply::text(200, "tls end"));
  plain.route("GET", "/end", Reply::text(200, "plain end"));
  Endpoints e = loopback(tls);
  struct Case {
    std::string url;
    int status;                   // 0: the hop is refused
    std::string body_or_refusal;  // the answer's body, or the refusal's sentence
  } cases[] = {
      // https -> http: refused, naming the target
      {"https://dir.example/down", 0, "redirect to " + plain.url("/end") + " refused: https to plain http"},
      // http -> https -> http: refused at the second http
      {plain.url("/up"), 0, "redirect to " + plain.url("/end") + " refused: https to plain http"},
      {"https://dir.example/across", 200, "tls end"},  // https -> https on another host
      {plain.url("/plain"), 200, "plain end"},         // http -> http
  };
  // Both builders share the servers, so the request counts add up over the two rounds.
  for (auto build : {&http_client, &http_client_default}) {
    auto client = build(e);
    ASSERT_TRUE(client) << platform::error_string(client.error());
    for (const auto& c : cases) {
      auto r = platform::runtime::block_on(client->send(Request::get(c.url)));
      if (c.status == 0) {
        ASSERT_FALSE(r) << c.url;
        EXPECT_EQ(platform::error_string(r.error()), c.body_or_refusal);
        EXPECT_EQ(platform::http::error_kind(r.error()), platform::http::ErrorKind::refused_redirect);
        continue;
      }
      ASSERT_TRUE(r) << platform::error_string(r.error());
      EXPECT_EQ(r->status, c.status) << c.url;
      EXPECT_EQ(r->body, c.body_or_refusal) << c.url;
    }
  }
  // One allowed chain for each of two clients gives 2. Had the refused hops been sent, /down and
  // /up would each have added one per client, making 6, so this shows that the refusal comes
  // before the request leaves.
  EXPECT_EQ(plain.count("GET", "/end"), 2u);  // only the http -> http chains reached it
}

TEST(HttpClients, TimeOutsAndFailedBuilds) {
  Endpoints e;
  auto timed = http_client(e);
  auto open = http_client_default(e);
  auto six = http_client_with_timeout(e, std::chrono::seconds(6));
  ASSERT_TRUE(timed && open && six);
  EXPECT_EQ(timed->options().total_timeout, std::chrono::milliseconds(10'000));
  // No total limit is set here, which differs from a limit of zero.
  EXPECT_FALSE(open->options().total_timeout);
  EXPECT_EQ(six->options().total_timeout, std::chrono::milliseconds(6'000));
  EXPECT_TRUE(timed->options().redirect_policy && open->options().redirect_policy);

  // A client that cannot be built with its policy is an error, not a
  // weaker client.
  e.test.extra_ca_pem = "not a certificate";
  EXPECT_FALSE(http_client(e));
  EXPECT_FALSE(http_client_default(e));
}

TEST(Endpoints, ProductionValuesAndTheirJsonOverrides) {
  const Endpoints& p = production_endpoints();
  EXPECT_TRUE(p.test.empty());
  EXPECT_EQ(p.maker.mirror_directory_urls(),
            (std::vector<std::string>{"https://mirror.tarnavel.example/a", "https://mirror.tarnavel.example/b",
                                      "https://mirror.tarnavel.example/c"}));
  // The successor is stored without its scheme, so it is added before comparing.
  EXPECT_EQ("https://" + p.maker.retired_addresses[1].successor, p.maker.primary_directory);
  for (const auto& url : {p.sign_in.microsoft_account, p.game.version_manifest, p.loaders.maven_central,
                          p.catalogues.modrinth_api, p.maker.primary_directory, p.maker.file_host})
    EXPECT_TRUE(url.starts_with("https://")) << url;

  auto e = endpoints_from_json(
      R"({"versionManifest":"http://127.0.0.1:9/m.json","modrinthApi":"http://127.0.0.1:9/v2",)"
      R"("connectTo":["dir.example:443:127.0.0.1:9"],"extraCaPem":"PEM"})");
  ASSERT_TRUE(e) << platform::error_string(e.error());
  EXPECT_EQ(e->game.version_manifest, "http://127.0.0.1:9/m.json");
  EXPECT_EQ(e->catalogues.modrinth_api, "http://127.0.0.1:9/v2");
  // A key absent from the JSON keeps its production value.
  EXPECT_EQ(e->catalogues.curseforge_api, p.catalogues.curseforge_api);
  EXPECT_EQ(e->test.connect_to, (std::vector<std::string>{"dir.example:443:127.0.0.1:9"}));
  EXPECT_EQ(e->test.extra_ca_pem, "PEM");

  // An unknown key is an error rather than ignored, so a misspelt override cannot silently leave
  // the production address in use. The last text is cut off after the colon and fails as JSON,
  // before its value could be checked.
  struct Bad {
    std::string text, message;
  } bad[] = {
      {R"([])", "expected a JSON object"},
      {R"({"nope":"x"})", "unknown endpoint `nope`"},
      {R"({"resources":1})", "`resources` must be a string"},
      {R"({"connectTo":"x"})", "`connectTo` must be an array"},
      {R"({"resources":)", "invalid endpoints file"},
  };
  for (const auto& b : bad) {
    auto r = endpoints_from_json(b.text);
    ASSERT_FALSE(r) << b.text;
    // The expected text only has to occur somewhere in the error, which may say more.
    EXPECT_NE(platform::error_string(r.error()).find(b.message), std::string::npos)
        << platform::error_string(r.error());
  }
}

}  // namespace
}  // namespace tarnavel::app
