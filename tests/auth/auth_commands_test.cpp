/*
 * Runs the sign-in commands through the command dispatcher, with a loopback server in place of the
 * account service. Each case gives a command name and its JSON arguments, and compares the success
 * flag and the exact answer text. The route replies are fixed, so the outcome depends on the
 * arguments alone.
 */
#include "auth/auth_commands.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "app/fake_app.hpp"
#include "fakes/fake_server.hpp"

namespace tarnavel::auth {
namespace {

// Turns the callback-style dispatch into a plain call: the callback fulfils a promise and get()
// blocks until then. The callback shares ownership of the promise, and a command that never
// answers would hang the test.
app::Answer call(const app::CommandTable& table, std::string name, std::string args) {
  auto done = std::make_shared<std::promise<app::Answer>>();
  auto answered = done->get_future();
  app::dispatch(table, app::Call{std::move(name), std::move(args), false, std::make_shared<app::testing::FakeApp>(),
                                 [done](app::Answer a) { done->set_value(std::move(a)); }});
  return answered.get();
}

TEST(AuthCommandsTest, CommandsAnswerThroughTheDispatcher) {
  fakes::FakeServer server;
  server.route("POST", "/oauth20_connect.srf",
               fakes::Reply::text(200, R"({"user_code":"U","device_code":"d","verification_uri":"https://v",)"
                                       R"("interval":5,"expires_in":900,"message":"Go"})"));
  server.route("POST", "/oauth20_token.srf",
               fakes::Reply::text(400, R"({"error":"invalid_grant","error_description":"nope"})"));
  tarnavel::app::Endpoints endpoints;
  endpoints.sign_in.microsoft_account = server.base();
  app::CommandTable table;
  register_auth_commands(table, endpoints);

  struct Case {
    std::string name;
    std::string args;
    bool ok;
    std::string value;
  };
  // The two poll cases differ in `expires_in`. Left out, the code counts as expired; with 60
  // seconds the poll reaches the token route and reports its error. The completed address in the
  // first case is the plain one plus "?otc=" and the user code.
  const Case cases[] = {
      {"start_device_login", "{}", true,
       R"({"device_code":"d","user_code":"U","verification_uri":"https://v","verification_uri_complete":)"
       R"("https://v?otc=U","expires_in":900,"interval":5,"message":"Go"})"},
      {"poll_token", R"({"deviceCode":{"device_code":"d","user_code":"U","verification_uri":"v"}})", false,
       "device code expired"},
      {"poll_token", R"({"deviceCode":{"device_code":"d","user_code":"U","verification_uri":"v","expires_in":60}})",
       false, "invalid_grant: nope"},
      {"refresh", R"({"refreshToken":"r"})", false,
       "refresh login: microsoft account error (400 Bad Request): invalid_grant: nope"},
  };
  for (const auto& c : cases) {
    auto a = call(table, c.name, c.args);
    EXPECT_EQ(a.ok, c.ok) << c.name << " " << c.args << ": " << a.value;
    EXPECT_EQ(a.value, c.value) << c.name;
  }
  // Only the start of the text is compared, up to where the detail of the argument error begins.
  auto missing = call(table, "refresh", "{}");
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(missing.value.starts_with("invalid args `refreshToken` for command `refresh`: ")) << missing.value;
}

}  // namespace
}  // namespace tarnavel::auth
