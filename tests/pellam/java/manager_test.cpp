/*
 * Drives the sign-in chain of the auth manager against a fake server, from a Microsoft token
 * through device and Xbox tokens to a game token and the player's profile. Asking the manager for
 * a late link fetches the earlier ones it lacks and keeps each success, so the tests mostly count
 * requests per path to see what was cached. Chain's constructor sets up replies for a successful
 * run; a test routes a path again to replace one.
 */
#include "pellam/java/manager.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_server.hpp"
#include "pellam/msa/client_id.hpp"
#include "platform/json/json.hpp"

namespace pellam::java {
namespace {

// Far enough ahead that the tokens handed out by the fake do not expire during a test.
constexpr const char* kFuture = "2999-01-01T00:00:00Z";

// Both arguments are pasted in unescaped, and `claims` must itself be valid JSON.
std::string token_json(std::string_view token, std::string_view claims) {
  return R"({"NotAfter":")" + std::string(kFuture) + R"(","Token":")" + std::string(token) + R"(","DisplayClaims":)" +
         std::string(claims) + "}";
}

// Every service of the chain on one loopback server.
struct Chain {
  fakes::FakeServer server;

  // The token refresh path gets no reply here, so a test that needs a refresh has to route it.
  Chain() {
    server.route("POST", "/device/authenticate", fakes::Reply::text(200, token_json("dev", R"({"xdi":{"did":"D"}})")));
    // One reply carries three tokens. The login request later combines the authorization token
    // with the user hash "H" from its claims.
    server.route("POST", "/authorize",
                 fakes::Reply::text(200, R"({"UserToken":)" + token_json("ut", R"({"xui":[{"uhs":"H"}]})") +
                                             R"(,"TitleToken":)" + token_json("tt", R"({"xti":{"tid":"T"}})") +
                                             R"(,"AuthorizationToken":)" +
                                             token_json("auth", R"({"xui":[{"uhs":"H"}]})") + "}"));
    server.route("POST", "/launcher/login",
                 fakes::Reply::text(200, R"({"expires_in":86400,"token_type":"Bearer","access_token":"GT","x":1})"));
    server.route("GET", "/minecraft/profile",
                 fakes::Reply::text(200, R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"Steve"})"));
  }

  // The .example hosts are reserved names the fake does not answer for, so the flows tested here
  // have to work without reaching them.
  AuthServices services() const {
    const std::string b = server.base();
    return AuthServices{
        .sign_in = {b, b},
        .xbox_user_auth = "https://user.auth.example",
        .xbl = {b, b, b, "http://auth.xbox.example", "rp://game.example/"},
        .game_services = b,
        .pages = {"https://f.example/family/", "https://x.example/live", b + "/login.srf"},
        .game_website = "https://game.example",
    };
  }

  // Seeds the manager with a Microsoft token that expires at now plus the offset, an hour by
  // default; a negative offset makes it expired from the start. EXPECT is used because ASSERT
  // returns void and cannot stand in a function with a result.
  AuthManager manager(std::int64_t msa_expiry_offset_ms = 3'600'000) const {
    Expirable<msa::MsaToken> seed{msa::MsaToken{"msa-at", "msa-rt"}, *now_millis() + msa_expiry_offset_ms};
    auto m = auth_builder_build(auth_builder_new(platform::http::Client{}, services()), seed);
    EXPECT_TRUE(m.has_value());
    return std::move(*m);
  }
};

template <class T>
T run(platform::runtime::Task<T> task) {
  return platform::runtime::block_on(std::move(task));
}

TEST(ManagerTest, ProfileChainRunsOnceAndIsCached) {
  Chain chain;
  auto m = chain.manager();
  // The first pass walks the whole chain and the second is answered from the cache, so the counts
  // below stay at one.
  for (int i = 0; i < 2; ++i) {
    auto p = run(get_profile(m));
    ASSERT_TRUE(p.has_value()) << display_auth_error(p.error());
    EXPECT_EQ(p->name, "Steve");
    EXPECT_EQ(p->access_token, "GT");
    // The server sent this id in upper case with hyphens; simple() gives 32 lower-case digits.
    EXPECT_EQ(p->id.simple(), "0f8fad5bd9cb469fa16570867728950e");
  }
  auto& s = chain.server;
  // The seeded token is still valid, so no refresh is made.
  EXPECT_EQ(s.count("POST", "/oauth20_token.srf"), 0u);
  EXPECT_EQ(s.count("POST", "/device/authenticate"), 1u);
  EXPECT_EQ(s.count("POST", "/authorize"), 1u);
  EXPECT_EQ(s.count("POST", "/launcher/login"), 1u);
  EXPECT_EQ(s.count("GET", "/minecraft/profile"), 1u);
  for (const auto& seen : s.requests()) {
    if (seen.path == "/minecraft/profile") {
      EXPECT_EQ(seen.header("Authorization"), "Bearer GT");
    }
    if (seen.path == "/launcher/login") {
      // Built as "x=", the user hash, a semicolon and the token: "H" and "auth" from the authorize
      // reply.
      EXPECT_EQ(seen.body, R"({"platform":"PC_LAUNCHER","xtoken":"XBL3.0 x=H;auth"})");
      EXPECT_EQ(seen.header("Content-Type"), "application/json");
    }
    if (seen.path == "/authorize") {
      auto body = platform::json::parse(seen.body);
      ASSERT_TRUE(body.has_value());
      EXPECT_EQ(*body->find("AccessToken")->if_string(), "t=msa-at");
      EXPECT_EQ(*body->find("AppId")->if_string(), std::string(msa::kBuiltInClientId));
    }
  }
}

TEST(ManagerTest, ProfileFailures) {
  struct Case {
    const char* name;
    fakes::Reply reply;
    std::string text;
  };
  // The expected texts are prefixes, which lets the uuid case leave out the parser's own detail
  // after the last colon. Column 41 is the closing brace of that body.
  const Case cases[] = {
      {"no profile", fakes::Reply::text(404, R"({"error":"NOT_FOUND"})"),
       "this account has no Minecraft profile; the user must complete Minecraft setup at https://game.example"},
      {"bad uuid", fakes::Reply::text(200, R"({"id":"abc","name":"Steve"})"),
       "received an unexpected response shape from minecraft profile: invalid uuid abc: "},
      {"no name", fakes::Reply::text(200, R"({"id":"0f8fad5bd9cb469fa16570867728950e"})"),
       "failed to parse response body: missing field `name` at line 1 column 41"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain;
    // Replaces the successful profile reply before the manager sends anything.
    chain.server.route("GET", "/minecraft/profile", c.reply);
    auto m = chain.manager();
    for (int i = 0; i < 2; ++i) {
      auto p = run(get_profile(m));
      ASSERT_FALSE(p.has_value());
      EXPECT_TRUE(display_auth_error(p.error()).starts_with(c.text)) << display_auth_error(p.error());
    }
    // The profile cache stayed empty; the game-services token was kept.
    EXPECT_EQ(chain.server.count("GET", "/minecraft/profile"), 2u);
    EXPECT_EQ(chain.server.count("POST", "/launcher/login"), 1u);
  }
}

// A login failure is not cached, so both calls post to the login path. The authorize result before
// it is kept, so that step runs once.
TEST(ManagerTest, FailedLoginKeepsTheSisuTokens) {
  Chain chain;
  chain.server.route("POST", "/launcher/login",
                     fakes::Reply::text(401, R"({"error":"UNAUTHORIZED","errorMessage":"Invalid token"})"));
  auto m = chain.manager();
  for (int i = 0; i < 2; ++i) {
    auto t = run(get_minecraft_token(m));
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(display_auth_error(t.error()),
              "minecraft services error (401 Unauthorized): UNAUTHORIZED: Invalid token");
  }
  EXPECT_EQ(chain.server.count("POST", "/launcher/login"), 2u);
  EXPECT_EQ(chain.server.count("POST", "/authorize"), 1u);
}

TEST(ManagerTest, ExpiredMicrosoftTokenIsRefreshedFirst) {
  Chain chain;
  chain.server.route("POST", "/oauth20_token.srf",
                     fakes::Reply::text(200, R"({"expires_in":3600,"access_token":"fresh","refresh_token":"r2"})"));
  // One millisecond in the past, so the first use of the token has to refresh it.
  auto m = chain.manager(/*msa_expiry_offset_ms=*/-1);
  auto sisu = run(get_xbl_token(m));
  ASSERT_TRUE(sisu.has_value()) << display_auth_error(sisu.error());
  EXPECT_EQ(chain.server.count("POST", "/oauth20_token.srf"), 1u);
  auto msa = run(get_msa_token(m));
  ASSERT_TRUE(msa.has_value());
  // The new refresh token is stored along with the access token, replacing the seeded "msa-rt".
  EXPECT_EQ(msa->value, (msa::MsaToken{"fresh", "r2"}));
  for (const auto& seen : chain.server.requests())
    if (seen.path == "/authorize") {
      // The request must carry the refreshed token, which shows the refresh finished before the
      // authorize step.
      EXPECT_NE(seen.body.find(R"("AccessToken":"t=fresh")"), std::string::npos);
    }
}

}  // namespace
}  // namespace pellam::java
