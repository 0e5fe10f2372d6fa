// The host entries of the command table with the real registered-host guard:
// a loopback https directory vouches for a loopback https file host.
#include "host/host_commands.hpp"

#include <gtest/gtest.h>

#include <future>

#include "app/fake_app.hpp"
#include "app/settings_file.hpp"
#include "app/temp_folders.hpp"
#include "fakes/fake_server.hpp"

namespace tarnavel::host {
namespace {

using fakes::FakeServer;
using fakes::Reply;

class HostCommands : public ::testing::Test {
 protected:
  // The directory and the file host are separate fakes, so each one's request log shows what that
  // side was sent.
  app::testing::TempFolders folders;
  FakeServer directory{{.tls = true}};
  FakeServer files{{.tls = true}};
  app::CommandTable table;

  void SetUp() override {
    tarnavel::app::Endpoints endpoints;
    endpoints.test.extra_ca_pem = fakes::TestCa::shared().cert_pem();
    // The test names lead to the fakes, so the urls below can be written without the fakes' ports.
    endpoints.test.connect_to = {directory.connect_to("dir.example"), files.connect_to("files.example")};
    app::Settings s = app::default_settings(endpoints);
    s.directory_url = "https://dir.example";
    // With no extra directories, dir.example is the only one to ask, and the count of /hosts
    // requests below is exact.
    s.extra_directory_urls.clear();
    // register_host_commands is handed the endpoints but not s, so the directory url has to be in
    // the settings file. A failed save ends SetUp here, and gtest then skips the test body.
    ASSERT_TRUE(app::save_settings_file(s).has_value());
    directory.route("GET", "/hosts", Reply::text(200, R"({"hosts":["https://files.example"]})"));
    register_host_commands(table, endpoints);
  }

  // Dispatches one command and waits for its answer. The callback refers to the promise on this
  // stack frame, so the wait in get() must come before the return; a command that never answers
  // would hang the test.
  app::Answer call(std::string name, std::string args) {
    std::promise<app::Answer> answered;
    app::dispatch(table, {std::move(name), std::move(args), false, std::make_shared<app::testing::FakeApp>(),
                          [&](app::Answer a) { answered.set_value(std::move(a)); }});
    return answered.get_future().get();
  }
};

TEST_F(HostCommands, TheTokenReachesRegisteredHostsOnly) {
  files.route("GET", "/admin/servers/abc/fs", Reply::text(200, R"({"entries":[]})"));
  auto listed = call("list_host_fs",
                     R"({"manifestUrl":"https://files.example/servers/abc/manifest","accessToken":"tok","path":"a"})");
  EXPECT_TRUE(listed.ok) << listed.value;
  EXPECT_EQ(listed.value, "[]");

  auto plaintext = call("fetch_manifest_with_auth",
                        R"({"manifestUrl":"http://public.example/servers/abc/manifest","accessToken":"tok"})");
  EXPECT_FALSE(plaintext.ok);
  EXPECT_EQ(plaintext.value, "manifest is served over plaintext HTTP — refusing to send credentials");
  // The scheme is https this time, so the refusal comes from the host: other.example is not in the
  // list the directory serves. The answer names the host and not the missing local file.
  auto other = call("upload_server_asset",
                    R"({"manifestUrl":"https://other.example/servers/abc/manifest","accessToken":"tok",)"
                    R"("kind":"icon","localPath":"/nowhere"})");
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.value, "host is not a registered filehost — refusing to send credentials");

  auto seen = files.requests();
  ASSERT_EQ(seen.size(), 1u);
  // The manifest url has turned into the admin route of the same server id, with the path in the
  // query.
  EXPECT_EQ(seen[0].target, "/admin/servers/abc/fs?path=a");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok");
  // One refresh of the directory's hosts, without credentials.
  ASSERT_EQ(directory.count("GET", "/hosts"), 1u);
  EXPECT_FALSE(directory.requests()[0].header("Authorization").has_value());
}

TEST_F(HostCommands, TheAnonymousManifestReadNeedsNoGuard) {
  // This server speaks plain http and is in no directory's list. The read still succeeds, since it
  // carries no token.
  FakeServer plain;
  plain.route("GET", "/servers/abc/manifest",
              Reply::text(200, R"({"id":"abc","name":"S","address":"a","port":1,"manifestVersion":3,)"
                               R"("minecraft":{"version":"v","loader":{"type":"t","version":"w"}},"files":[]})"));
  auto read = call("fetch_manifest", R"({"manifestUrl":")" + plain.url("/servers/abc/manifest") + R"("})");
  EXPECT_TRUE(read.ok) << read.value;
  // The manifest is written anew and not passed through: the absent description, icon and banner
  // come back as null.
  EXPECT_EQ(read.value,
            R"({"id":"abc","name":"S","description":null,"address":"a","port":1,"icon":null,"banner":null,)"
            R"("manifestVersion":3,"minecraft":{"version":"v","loader":{"type":"t","version":"w"}},"files":[]})");
  EXPECT_EQ(directory.count("GET", "/hosts"), 0u);
  EXPECT_FALSE(plain.requests().at(0).header("Authorization").has_value());
}

}  // namespace
}  // namespace tarnavel::host
