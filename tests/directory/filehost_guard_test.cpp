/*
 * Checks the guard that decides whether credentials may be sent to the host of a manifest URL. An
 * insecure URL is refused first, before a directory is asked. Otherwise the URL's origin must be
 * in a set gathered from the configured directories' /hosts replies, the manual servers in the
 * settings and the owned listings in the servers cache. The set is kept for sixty seconds in a
 * FilehostCache, whose clock the fixture supplies, so the tests move time by changing a field.
 */
#include "directory/filehost_guard.hpp"

#include <gtest/gtest.h>

#include "app/settings_file.hpp"
#include "app/temp_folders.hpp"
#include "directory/servers_cache.hpp"
#include "fakes/fake_server.hpp"

namespace tarnavel::directory {
namespace {

using namespace std::chrono_literals;
using fakes::FakeServer;
using fakes::Reply;

// Which of the two texts comes back tells the stage of the refusal: the URL itself, or the lookup
// in the registered origins.
const char* kPlaintext = "manifest is served over plaintext HTTP — refusing to send credentials";
const char* kNotRegistered = "host is not a registered filehost — refusing to send credentials";

// The defaults describe a manually added server: not owned and with no source directory.
app::ServerListing listing(std::string manifest_url, bool owner = false, std::optional<std::string> source = {}) {
  app::ServerListing l;
  l.id = "s";
  l.name = "s";
  l.manifest_url = std::move(manifest_url);
  l.is_owner = owner;
  l.source_directory = std::move(source);
  return l;
}

// The body is sent as given, so tests can also use it for malformed lists.
Reply hosts(std::string body) { return Reply::text(200, std::move(body)); }

class FilehostGuard : public ::testing::Test {
 protected:
  app::testing::TempFolders folders;
  FakeServer dir_a{{.tls = true}};
  FakeServer dir_b{{.tls = true}};
  FakeServer plain;
  std::shared_ptr<tarnavel::app::Endpoints> endpoints = std::make_shared<tarnavel::app::Endpoints>();
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  // The clock reads the fixture's field at each call, so adding to `now` ages the cached set.
  // Without such a step, time stands still for the cache.
  FilehostCache cache{[this] { return now; }};

  void SetUp() override {
    endpoints->test.extra_ca_pem = fakes::TestCa::shared().cert_pem();
    // The directory names are made-up hosts, so their connections are led to the two TLS fakes,
    // whose certificates the extra CA above lets the client accept.
    endpoints->test.connect_to = {dir_a.connect_to("dir.example"), dir_b.connect_to("b.example")};
    configure({"https://dir.example", "https://b.example"});
  }

  // The settings' directories (every one on loopback) and manual servers.
  void configure(std::vector<std::string> directories, std::vector<app::ServerListing> manual = {}) {
    // The first directory is the main one and the rest are extras, so the list must not be empty:
    // at(0) throws on an empty one.
    app::Settings s = app::default_settings(*endpoints);
    s.directory_url = directories.at(0);
    s.extra_directory_urls.assign(directories.begin() + 1, directories.end());
    s.manual_servers = std::move(manual);
    ASSERT_TRUE(app::save_settings_file(s).has_value());
  }

  // Calls within one test share the cache, so a later check may be answered from the set an
  // earlier one gathered.
  std::string check(std::string manifest_url) {
    auto r = platform::runtime::block_on(ensure_registered_filehost(std::move(manifest_url), {endpoints, &cache}));
    return r ? "ok" : r.error().message();
  }

  // Sums over the three fakes, so zero means that none of them was asked, whichever the settings
  // name.
  std::size_t host_requests() const {
    return dir_a.count("GET", "/hosts") + dir_b.count("GET", "/hosts") + plain.count("GET", "/hosts");
  }
};

TEST_F(FilehostGuard, RefusesInsecureManifestUrlsBeforeAskingAnyDirectory) {
  // The directory does list this http origin, yet that can't help: the refusal comes before the
  // list is fetched.
  dir_a.route("GET", "/hosts", hosts(R"({"hosts":["http://files.example"]})"));
  for (const char* url : {"http://files.example/servers/a/manifest", "not a url", "ftp://files.example/manifest",
                          "HTTP://8.8.8.8/servers/a/manifest"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(check(url), kPlaintext);
  }
  EXPECT_EQ(host_requests(), 0u);
}

TEST_F(FilehostGuard, MatchesNormalisedOrigins) {
  // An entry with a path counts by its origin alone, so c.example matches under another path. An
  // entry without a scheme gives no origin, and unknown keys beside the list are ignored.
  dir_a.route("GET", "/hosts",
              hosts(R"({"hosts":["https://files.example","https://c.example/some/path","d.example",)"
                    R"("http://public.example","http://192.168.1.5:8080"],"other":1})"));
  dir_b.route("GET", "/hosts", hosts(R"({"hosts":["https://b.example:8443"]})"));
  struct Case {
    const char* url;
    const char* answer;
  };
  // Host case and the default port 443 make no difference, while any other port does. Plain HTTP
  // gets past the first stage for the private address, but it still has to be registered with the
  // same port.
  const Case cases[] = {
      {"https://files.example/servers/a/manifest", "ok"},
      {"https://FILES.Example:443/servers/a/manifest.json", "ok"},
      {"https://files.example:8443/servers/a/manifest", kNotRegistered},
      {"https://c.example/other/manifest", "ok"},
      {"https://d.example/servers/a/manifest", kNotRegistered},
      {"http://192.168.1.5:8080/servers/a/manifest", "ok"},
      {"http://192.168.1.5/servers/a/manifest", kNotRegistered},
      {"https://b.example:8443/x", "ok"},
      {"https://b.example/x", kNotRegistered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(check(c.url), c.answer);
  }
  // One refresh served every call; no request carried credentials.
  EXPECT_EQ(dir_a.count("GET", "/hosts"), 1u);
  EXPECT_EQ(dir_b.count("GET", "/hosts"), 1u);
  for (const auto& seen : dir_a.requests()) EXPECT_FALSE(seen.header("Authorization").has_value());
}

TEST_F(FilehostGuard, RefreshesOnlyAfterSixtySeconds) {
  dir_a.route_sequence("GET", "/hosts", {hosts(R"({"hosts":[]})"), hosts(R"({"hosts":["https://files.example"]})")});
  const std::string url = "https://files.example/servers/a/manifest";
  EXPECT_EQ(check(url), kNotRegistered);
  now += 59s;
  EXPECT_EQ(check(url), kNotRegistered);  // the empty refresh still counts
  EXPECT_EQ(dir_a.count("GET", "/hosts"), 1u);
  // Now exactly sixty seconds after the first refresh, which is already enough for a new one.
  now += 1s;
  EXPECT_EQ(check(url), "ok");
  EXPECT_EQ(dir_a.count("GET", "/hosts"), 2u);
  // A later refresh replaces the whole set.
  now += 60s;
  dir_a.route("GET", "/hosts", hosts(R"({"hosts":[]})"));
  // The origin found by the previous refresh is gone: results are not merged across refreshes.
  EXPECT_EQ(check(url), kNotRegistered);
}

TEST_F(FilehostGuard, AsksOnlyLowerCaseHttpsDirectories) {
  plain.route("GET", "/hosts", hosts(R"({"hosts":["https://files.example"]})"));
  dir_b.route("GET", "/hosts", hosts(R"({"hosts":["https://files.example"]})"));
  // Two plain http addresses, both on loopback, and one https address with an upper-case scheme.
  // The servers behind them would register the host if asked, so the refusal and the zero count
  // show that they were skipped.
  configure({plain.base(), "http://localhost:" + std::to_string(plain.port()), "HTTPS://b.example"});
  EXPECT_EQ(check("https://files.example/servers/a/manifest"), kNotRegistered);
  EXPECT_EQ(host_requests(), 0u);
}

TEST_F(FilehostGuard, FailingDirectoriesContributeNothing) {
  // The 401 reply carries a well-formed list, which must be ignored because of its status. The
  // other directory's list still counts.
  dir_a.route("GET", "/hosts", Reply::text(401, R"({"hosts":["https://a.example"]})"));
  dir_b.route("GET", "/hosts", hosts(R"({"hosts":["https://files.example"]})"));
  EXPECT_EQ(check("https://a.example/servers/a/manifest"), kNotRegistered);
  EXPECT_EQ(check("https://files.example/servers/a/manifest"), "ok");

  // One entry that isn't a string spoils the whole list, including the valid origin beside it. The
  // redirect must not lead to a registered host either.
  for (Reply bad :
       {Reply::text(500, ""), hosts("[1]"), hosts(R"({"hosts":"x"})"),
        hosts(R"({"hosts":["https://files.example",7]})"), Reply::redirect(302, "http://127.0.0.1:1/hosts")}) {
    // Without this step the set from the successful refresh above would still answer. With it, a
    // failed refresh also shows that the earlier origins are not kept.
    now += 60s;
    dir_b.route("GET", "/hosts", bad);
    EXPECT_EQ(check("https://files.example/servers/a/manifest"), kNotRegistered);
  }
}

TEST_F(FilehostGuard, ManualServersAndOwnedHttpsListingsCount) {
  configure({"https://dir.example"}, {listing("https://manual.example/servers/m/manifest"),
                                      listing("http://public.example/servers/p/manifest")});
  // An owned listing counts when its source directory is a lower-case https URL and its manifest
  // is https too. Each entry after the first breaks one of these conditions: an http source, an
  // upper-case scheme, no source, not owned, an http manifest.
  ASSERT_TRUE(
      save_servers_cache({
                             listing("https://owned.example/servers/o/manifest", true, "https://dir.example"),
                             listing("https://plain-dir.example/servers/o/manifest", true, "http://127.0.0.1:9"),
                             listing("https://upper-dir.example/servers/o/manifest", true, "HTTPS://dir.example"),
                             listing("https://no-source.example/servers/o/manifest", true),
                             listing("https://admin.example/servers/o/manifest", false, "https://dir.example"),
                             listing("http://public-owned.example/servers/o/manifest", true, "https://dir.example"),
                         })
          .has_value());
  struct Case {
    const char* url;
    const char* answer;
  };
  const Case cases[] = {
      {"https://manual.example/other/manifest", "ok"},
      {"https://owned.example/servers/o/manifest", "ok"},
      {"https://plain-dir.example/servers/o/manifest", kNotRegistered},
      {"https://upper-dir.example/servers/o/manifest", kNotRegistered},
      {"https://no-source.example/servers/o/manifest", kNotRegistered},
      {"https://admin.example/servers/o/manifest", kNotRegistered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(check(c.url), c.answer);
  }
  // The http manifests of public hosts can't be tested through check(), which refuses such URLs
  // before the lookup, so the set itself is compared to show that they were left out.
  auto origins = platform::runtime::block_on(registered_filehost_origins({endpoints, &cache}));
  EXPECT_EQ(origins, (Origins{"https://manual.example", "https://owned.example"}));
}

}  // namespace
}  // namespace tarnavel::directory
