/*
 * Publishes a backend's servers to the configured directories and checks the outcome, from reading
 * the backend's /servers index to the serialized report. run() turns both outcomes into text, a
 * report as JSON and a failure as "error: " plus its message, so the tests can compare whole
 * strings. The first test covers backends that end the call before there is a report. The second
 * follows one index through new, listed, repeated and malformed entries, then runs it again with
 * no directory configured.
 */
#include "directory/publish.hpp"

#include "app/settings_file.hpp"
#include "directory/configured.hpp"
#include "app/temp_folders.hpp"
#include "fakes/fake_directory.hpp"

#include <gtest/gtest.h>

namespace tarnavel::directory {
namespace {

namespace rt = platform::runtime;
using fakes::FakeDirectory;
using fakes::FakeServer;
using fakes::Reply;

class Publish : public ::testing::Test {
 protected:
  void configure(std::vector<std::string> urls) { testing::configure_directories(std::move(urls)); }
  std::string run(const std::string& backend_url) {
    auto r = rt::block_on(publish_backend(endpoints, backend_url, "acc"));
    return r ? serialize_publish_report(*r) : "error: " + r.error().message();
  }
  app::testing::TempFolders folders;
  tarnavel::app::Endpoints endpoints;
};

TEST_F(Publish, BackendUrlsThatCannotBeUsed) {
  FakeServer backend;
  backend.route("GET", "/servers", Reply::text(200, R"({"servers":[]})"));
  // Surrounding spaces and trailing slashes are stripped first, which leaves nothing of this URL.
  EXPECT_EQ(run("  ///  "), "error: backend URL is empty");
  // The host decides here: the fake's own plain http address is accepted in the next call.
  EXPECT_EQ(run("http://backend.example"), "error: backend must be https (http is allowed for LAN hosts only)");
  EXPECT_EQ(run(backend.base() + "/"), "error: this backend hosts no servers");
  backend.route("GET", "/servers", Reply::text(200, "[1]"));
  // An index that is not an object is reported like an empty one, not as a decoding error.
  EXPECT_EQ(run(backend.base()), "error: this backend hosts no servers");
  backend.route("GET", "/servers", Reply::text(404, ""));
  EXPECT_EQ(run(backend.base()), "error: backend /servers failed: HTTP status client error (404 Not Found) for url (" +
                                     backend.base() + "/servers)");
  // One request for each of the three calls that got through to the fake, so nothing is retried,
  // not even after the 404.
  EXPECT_EQ(backend.requests().size(), 3u);
  // The account token is meant for directories, so it must not reach the backend.
  for (const auto& seen : backend.requests()) EXPECT_FALSE(seen.header("Authorization"));

  // An https index that redirects to http is refused, not followed.
  FakeServer secure({.tls = true});
  endpoints.test.extra_ca_pem = fakes::TestCa::shared().cert_pem();
  endpoints.test.connect_to = {secure.connect_to("backend.example")};
  secure.route("GET", "/servers", Reply::redirect(302, backend.url("/servers")));
  // Forgets the three requests above, so that the emptiness check below speaks for the redirect
  // alone.
  backend.clear_log();
  EXPECT_EQ(run("https://backend.example"),
            "error: redirect to " + backend.url("/servers") + " refused: https to plain http");
  EXPECT_TRUE(backend.requests().empty());
}

TEST_F(Publish, PublishesWhatNoDirectoryListsYet) {
  FakeServer backend;
  const std::string base = backend.base();
  // The last three entries have no usable id (a number, an empty string, none at all). They appear
  // nowhere in the report, not even under skipped.
  backend.route(
      "GET", "/servers",
      Reply::text(200, R"({"servers":[)"
                       R"({"id":"a","name":"Alpha","banner":"https://b/x.png","minecraft":{"version":"1.20.1"}},)"
                       R"({"id":"b","minecraft":{"version":"1.21","loader":{"type":""}}},)"
                       R"({"id":"listed","name":"Old"},{"id":"a","name":"Again"},)"
                       R"({"id":7},{"id":""},{"name":"no id"}]})"));
  FakeDirectory dir;
  // The directory's id for this server is "x", so the backend's "listed" cannot be recognised by
  // id. The manifest address built from the backend URL and that id is what the two have in
  // common.
  dir.set_servers(FakeDirectory::listing({FakeDirectory::server_json("x", "Old", base + "/servers/listed/manifest")}));
  dir.route("POST", "/servers", Reply::text(201, FakeDirectory::server_json("new", "New", "m")));
  configure({dir.base()});
  // Old is skipped as already listed. Again is skipped although its name is new, because it
  // repeats id "a" and so leads to Alpha's manifest address. Both published entries look the same
  // since they are the directory's reply to the POST, and the fake gives one fixed reply.
  EXPECT_EQ(run(" " + base + "// "),
            R"({"published":[)" +
                std::string(R"({"id":"new","name":"New","description":null,"bannerUrl":null,)"
                            R"("tags":[],"minecraftVersion":"1.20.1","loader":"fabric",)"
                            R"("manifestUrl":"m","visibility":"","isOwner":false,"isAdmin":false,)"
                            R"("isManual":false,"sourceDirectory":null,"address":null})") +
                "," +
                R"({"id":"new","name":"New","description":null,"bannerUrl":null,)"
                R"("tags":[],"minecraftVersion":"1.20.1","loader":"fabric",)"
                R"("manifestUrl":"m","visibility":"","isOwner":false,"isAdmin":false,)"
                R"("isManual":false,"sourceDirectory":null,"address":null}],"skipped":["Old","Again"],"errors":[]})");
  std::vector<std::string> bodies;
  for (const auto& seen : dir.requests())
    if (seen.method == "POST" && seen.path == "/servers") bodies.push_back(seen.body);
  ASSERT_EQ(bodies.size(), 2u);
  // Alpha's entry names no loader, which is sent as "vanilla".
  EXPECT_EQ(bodies[0], R"({"bannerUrl":"https://b/x.png","description":null,"loader":"vanilla","manifestUrl":")" +
                           base +
                           R"(/servers/a/manifest","minecraftVersion":"1.20.1","name":"Alpha","tags":[],)"
                           R"("visibility":"public"})");
  // Here a loader object exists with an empty type, and the empty text is kept instead of becoming
  // "vanilla". The missing name falls back to the id "b".
  EXPECT_EQ(bodies[1],
            R"({"bannerUrl":null,"description":null,"loader":"","manifestUrl":")" + base +
                R"(/servers/b/manifest","minecraftVersion":"1.21","name":"b","tags":[],"visibility":"public"})");
  for (const auto& seen : backend.requests()) EXPECT_FALSE(seen.header("Authorization"));

  configure({});
  // Without a directory all four entries with a usable id are errors, Old and Again included, and
  // skipped stays empty.
  EXPECT_EQ(run(base), R"({"published":[],"skipped":[],"errors":["Alpha: not registered","b: not registered",)"
                       R"("Old: not registered","Again: not registered"]})");
}

}  // namespace
}  // namespace tarnavel::directory
