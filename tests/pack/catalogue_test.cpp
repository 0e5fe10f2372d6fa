/*
 * Runs catalogue searches and version listings against fake Modrinth and CurseForge servers and
 * checks both the requests sent and the rows returned. A test sets a fake's reply, calls search or
 * versions on the Catalogues fixture, then compares the JSON of the result or the error text and
 * reads back the recorded requests. The fixture's credential store supplies the CurseForge key, so
 * it has to be filled before a CurseForge call can reach the server. Redirect tests add a further
 * server and check what arrives there.
 */
#include "pack/catalogue.hpp"

#include <gtest/gtest.h>

#include "app/credentials_memory.hpp"
#include "app/session_store.hpp"
#include "fakes/catalogue_fakes.hpp"
#include "platform/json/json.hpp"

namespace tarnavel::pack {
namespace {

using fakes::FakeCurseForge;
using fakes::Reply;

// Blocks until the task has finished, so a test can check its result and the recorded requests
// right after the call.
template <class T>
T run(platform::runtime::Task<T> task) {
  return platform::runtime::block_on(std::move(task));
}

// The id is spliced in without escaping, so it must be text that JSON can hold as it is. The slug
// follows from it: a gives s-a.
std::string mr_hit(const std::string& id) {
  return R"({"project_id":")" + id + R"(","slug":"s-)" + id + R"(","title":"T","author":"A","downloads":3})";
}

// Holds what one test needs: both fakes, a credential store in memory and endpoints pointing at
// the fakes. Each call builds its Credentials over the same store, so a key or failure set between
// two calls affects the next.
struct Catalogues {
  fakes::FakeModrinth modrinth;
  FakeCurseForge curseforge;
  std::shared_ptr<app::MemoryCredentialStore> memory = std::make_shared<app::MemoryCredentialStore>();
  // Refers into memory and so must be declared after it, because members are initialised in
  // declaration order.
  app::MemoryCredentialStore& store = *memory;
  tarnavel::app::Endpoints endpoints;

  explicit Catalogues(bool tls = false)
      : modrinth(fakes::ServerOptions{.tls = tls}), curseforge(fakes::ServerOptions{.tls = tls}) {
    // The fakes are members and already built when the body runs, so their base addresses can be
    // read here.
    endpoints.catalogues.modrinth_api = modrinth.base();
    endpoints.catalogues.curseforge_api = curseforge.base();
    endpoints.test.extra_ca_pem = fakes::TestCa::shared().cert_pem();
  }
  void store_key(const std::string& key) { (void)store.set(app::kCurseForgeKeyEntry, key); }
  std::size_t requests() { return modrinth.server().requests().size() + curseforge.server().requests().size(); }

  platform::Result<std::vector<PackSearchHit>> search(std::string source, std::string query) {
    return run(pack_search(endpoints, app::Credentials(memory), std::move(source), std::move(query)));
  }
  platform::Result<std::vector<PackVersion>> versions(std::string source, std::string project,
                                                      std::optional<std::string> mc = std::nullopt) {
    return run(
        pack_versions(endpoints, app::Credentials(memory), std::move(source), std::move(project), std::move(mc)));
  }
};

template <class T>
std::string error_of(const platform::Result<T>& r) {
  return r ? "(no error)" : platform::error_string(r.error());
}

TEST(CatalogueSearchTest, RefusesBeforeSending) {
  Catalogues c;
  // Source names are matched exactly. The spelling curseForge, which appears in encoded hits, is
  // refused as input.
  for (const char* source : {"curseForge", "Modrinth", "CurseForge", ""})
    EXPECT_EQ(error_of(c.search(source, "q")), std::string("unknown source: ") + source);
  EXPECT_EQ(error_of(c.search("curseforge", "q")), "CurseForge API key missing \xE2\x80\x94 add it in Settings");
  EXPECT_EQ(error_of(c.versions("curseforge", "1")), "CurseForge API key missing \xE2\x80\x94 add it in Settings");
  EXPECT_EQ(error_of(c.versions("modrinth ", "1")), "unknown source: modrinth ");
  // A failing store read must surface as its own error and not be reported as a missing key.
  c.store.fail(app::MemoryCredentialStore::Op::get, std::string(app::kCurseForgeKeyEntry),
               platform::Error("store broke"));
  EXPECT_EQ(error_of(c.search("curseforge", "q")), "store broke");
  // Counts both fakes, which shows that all the refusals above happen before anything is sent.
  EXPECT_EQ(c.requests(), 0u);
}

TEST(CatalogueSearchTest, ModrinthRequestAndHits) {
  Catalogues c;
  // The first hit lacks a description and an icon, the second a download count. These fields are
  // optional and come out as an empty summary, a null icon and 0 downloads.
  c.modrinth.set_search(Reply::text(
      200, R"({"hits":[)" + mr_hit("a") +
               R"(,{"project_id":"b","slug":"sb","title":"U","author":"","description":"d","icon_url":"i"}]})"));
  auto hits = c.search("modrinth", "x y=z/1");
  ASSERT_TRUE(hits) << error_of(hits);
  EXPECT_EQ(platform::json::encode(*hits),
            R"([{"source":"modrinth","id":"a","slug":"s-a","name":"T","author":"A","summary":"","iconUrl":null,)"
            R"("downloads":3},{"source":"modrinth","id":"b","slug":"sb","name":"U","author":"","summary":"d",)"
            R"("iconUrl":"i","downloads":0}])");
  auto seen = c.modrinth.server().requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  // Decoded, the facets value is [["project_type:modpack"]], and a space in the query travels as a
  // plus sign.
  EXPECT_EQ(seen[0].target,
            "/search?query=x+y%3Dz%2F1&limit=24&index=relevance&facets=%5B%5B%22project_type%3Amodpack%22%5D%5D");
  EXPECT_EQ(seen[0].header("User-Agent"), "Tarnavel/0.1.0 (modpack installer)");
  EXPECT_FALSE(seen[0].header("x-api-key"));
  EXPECT_FALSE(seen[0].header("Authorization"));
}

TEST(CatalogueSearchTest, ModrinthFailures) {
  Catalogues c;
  // One bad hit fails the whole answer: column 123 is the closing brace of the second hit, where
  // slug is known to be missing. The 404 is reported by its status although its body is not JSON,
  // and 520 has no standard reason phrase to show.
  const std::pair<Reply, std::string> cases[] = {
      {Reply::text(200, R"({"hits":[)" + mr_hit("a") + R"(,{"project_id":"b","title":"T","author":"A"}]})"),
       "error decoding response body: missing field `slug` at line 1 column 123"},
      {Reply::text(404, "not json"), "modrinth search failed: 404 Not Found"},
      {Reply::text(520, ""), "modrinth search failed: 520 <unknown status code>"},
  };
  for (const auto& [reply, message] : cases) {
    c.modrinth.set_search(reply);
    EXPECT_EQ(error_of(c.search("modrinth", "")), message);
  }
}

TEST(CatalogueSearchTest, HttpsToHttpRedirectIsNotFollowed) {
  Catalogues c(true);
  fakes::FakeServer plain;
  // A valid answer waits at the target, so following the redirect would show up as a successful
  // search.
  plain.route("GET", "/search", Reply::text(200, R"({"hits":[]})"));
  c.modrinth.set_search(Reply::redirect(302, plain.url("/search")));
  EXPECT_EQ(error_of(c.search("modrinth", "q")),
            "redirect to " + plain.url("/search") + " refused: https to plain http");
  EXPECT_EQ(plain.requests().size(), 0u);
}

TEST(CatalogueSearchTest, CurseForgeRequestAndHits) {
  Catalogues c(true);
  c.store_key("K");
  // A count of 41.7 is cut to 41, and a missing or negative one becomes 0. The first author is the
  // one shown. A wrongly typed author or logo address falls back to empty text or null and does
  // not fail the answer.
  c.curseforge.set_search(FakeCurseForge::data(
      200, R"([{"id":12,"slug":"s","name":"N","summary":null,"authors":[{"name":"first"},{"name":"second"}],)"
           R"("logo":{"url":"L"},"downloadCount":41.7},)"
           R"({"id":13,"slug":"t","name":"M","authors":[{"name":5}],"logo":{"url":1}},)"
           R"({"id":14,"slug":"u","name":"O","authors":["x"],"logo":null,"downloadCount":-2}])"));
  auto hits = c.search("curseforge", "x y=z/1");
  ASSERT_TRUE(hits) << error_of(hits);
  EXPECT_EQ(platform::json::encode(*hits),
            R"([{"source":"curseForge","id":"12","slug":"s","name":"N","author":"first","summary":"",)"
            R"("iconUrl":"L","downloads":41},{"source":"curseForge","id":"13","slug":"t","name":"M","author":"",)"
            R"("summary":"","iconUrl":null,"downloads":0},{"source":"curseForge","id":"14","slug":"u","name":"O",)"
            R"("author":"","summary":"","iconUrl":null,"downloads":0}])");
  auto seen = c.curseforge.server().requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target,
            "/mods/search?gameId=432&classId=4471&searchFilter=x+y%3Dz%2F1&pageSize=24&sortField=2&sortOrder=desc");
  EXPECT_EQ(seen[0].header("x-api-key"), "K");
  EXPECT_FALSE(seen[0].header("User-Agent"));
}

TEST(CatalogueSearchTest, CurseForgeFailuresAndTheKeyStaysHome) {
  Catalogues c;
  c.store_key("K");
  // An answer without data is treated as if data were null, which is why the error carries no
  // position.
  c.curseforge.set_search(Reply::text(200, R"({"results":[]})"));
  EXPECT_EQ(error_of(c.search("curseforge", "")), "invalid type: null, expected a sequence");
  c.curseforge.set_search(Reply::text(429, ""));
  EXPECT_EQ(error_of(c.search("curseforge", "")), "curseforge search failed: 429 Too Many Requests");

  // Neither hop uses TLS, so this redirect is followed, but the API key must not travel along to
  // the other server.
  fakes::FakeServer elsewhere;
  elsewhere.route("GET", "/mods/search", FakeCurseForge::data(200, "[]"));
  c.curseforge.set_search(Reply::redirect(302, elsewhere.url("/mods/search")));
  auto hits = c.search("curseforge", "");
  ASSERT_TRUE(hits) << error_of(hits);
  ASSERT_EQ(elsewhere.requests().size(), 1u);
  EXPECT_FALSE(elsewhere.requests()[0].header("x-api-key"));
}

// game and loaders are complete JSON arrays, while files is the inside of one: objects joined by
// commas, or empty text for a version without files.
std::string mr_version(const std::string& date, const std::string& files,
                       const std::string& game = R"(["1.19.4","1.20"])",
                       const std::string& loaders = R"(["quilt","fabric"])") {
  return R"({"id":"v","name":"n","version_type":"release","game_versions":)" + game + R"(,"loaders":)" + loaders +
         R"(,"files":[)" + files + R"(],"date_published":")" + date + R"("})";
}

std::string mr_file(const std::string& name) {
  return R"({"filename":")" + name + R"(","url":"https://cdn.example/)" + name + R"(","primary":false,"hashes":{}})";
}

TEST(CatalogueVersionsTest, Modrinth) {
  Catalogues c;
  // Rows come out newest first, and versions of equal date keep their order, so Old stays before
  // Same. Big.MRPACK is dropped because the extension is matched with case, and the February
  // version has no file to make a row from.
  c.modrinth.set_versions(
      "big", Reply::text(200, "[" + mr_version("2024-01-02T00:00:00Z", mr_file("Old.mrpack"), "[]", "[]") + "," +
                                  mr_version("2024-03-01T00:00:00Z",
                                             mr_file("Big-3.0.mrpack") + "," + mr_file("Big-3.0-SERVER.zip") + "," +
                                                 mr_file("Big.MRPACK") + "," + mr_file("big.jar")) +
                                  "," + mr_version("2024-01-02T00:00:00Z", mr_file("Same.mrpack"), "[]", "[]") + "," +
                                  mr_version("2024-02-01T00:00:00Z", "") + "]"));
  auto v = c.versions("modrinth", "big");
  ASSERT_TRUE(v) << error_of(v);
  EXPECT_EQ(platform::json::encode(*v),
            R"([{"fileRef":"https://cdn.example/Big-3.0.mrpack","name":"Big-3.0.mrpack","mcVersion":"1.20",)"
            R"("loader":"quilt","releaseType":"release","isServerPack":false},)"
            R"({"fileRef":"https://cdn.example/Big-3.0-SERVER.zip","name":"Big-3.0-SERVER.zip","mcVersion":"1.20",)"
            R"("loader":"quilt","releaseType":"release","isServerPack":true},)"
            R"({"fileRef":"https://cdn.example/Old.mrpack","name":"Old.mrpack","mcVersion":"","loader":"",)"
            R"("releaseType":"release","isServerPack":false},)"
            R"({"fileRef":"https://cdn.example/Same.mrpack","name":"Same.mrpack","mcVersion":"","loader":"",)"
            R"("releaseType":"release","isServerPack":false}])");
  EXPECT_EQ(c.modrinth.server().requests().back().target, "/project/big/version");

  // A given game version is sent as a percent-encoded JSON array, here ["1.20.1"]; without one the
  // parameter is left out, as in the target above.
  c.modrinth.set_versions("big", Reply::text(200, "[]"));
  ASSERT_TRUE(c.versions("modrinth", "big", "1.20.1"));
  EXPECT_EQ(c.modrinth.server().requests().back().target, "/project/big/version?game_versions=%5B%221.20.1%22%5D");
  c.modrinth.set_versions("big", Reply::text(503, ""));
  EXPECT_EQ(error_of(c.versions("modrinth", "big")), "modrinth versions failed: 503 Service Unavailable");
}

TEST(CatalogueVersionsTest, CurseForge) {
  Catalogues c;
  c.store_key("K");
  // File 88 has no release type and counts as alpha, and its game version is found behind Fabric
  // and Java 21. File 89 has an empty display name and shows its file name. Pack.ZIP is dropped
  // because case matters, and 88 and 91 share a date and keep their order.
  c.curseforge.set_files(
      "77",
      FakeCurseForge::data(
          200, R"([{"id":88,"displayName":"Pack 1","fileName":"p1.zip","gameVersions":["Fabric","Java 21","1.21"],)"
               R"("fileDate":"2024-05-01"},)"
               R"({"id":89,"displayName":"","fileName":"p2.mrpack","releaseType":1,"isServerPack":true,)"
               R"("fileDate":"2024-06-01","gameVersions":["1.19.2"]},)"
               R"({"id":90,"displayName":"Up","fileName":"Pack.ZIP","fileDate":"2024-07-01"},)"
               R"({"id":91,"displayName":"B","fileName":"b.zip","releaseType":2,"fileDate":"2024-05-01",)"
               R"("gameVersions":["","NeoForge"]}])"));
  auto v = c.versions("curseforge", "77");
  ASSERT_TRUE(v) << error_of(v);
  // A fileRef joins the project and file ids, so file 89 of project 77 becomes cf:77:89.
  EXPECT_EQ(platform::json::encode(*v),
            R"([{"fileRef":"cf:77:89","name":"p2.mrpack","mcVersion":"1.19.2","loader":"","releaseType":"release",)"
            R"("isServerPack":true},{"fileRef":"cf:77:88","name":"Pack 1","mcVersion":"1.21","loader":"fabric",)"
            R"("releaseType":"alpha","isServerPack":false},{"fileRef":"cf:77:91","name":"B","mcVersion":"",)"
            R"("loader":"","releaseType":"beta","isServerPack":false}])");
  auto seen = c.curseforge.server().requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/mods/77/files?pageSize=50");
  EXPECT_EQ(seen[0].header("x-api-key"), "K");

  // The file lacks its required date, and column 54 is its closing brace. The request goes out
  // before decoding fails, so its target can still be checked.
  c.curseforge.set_files("77", FakeCurseForge::data(200, R"([{"id":1,"displayName":"d","fileName":"f.zip"}])"));
  EXPECT_EQ(error_of(c.versions("curseforge", "77", "1.20")), "missing field `fileDate` at line 1 column 54");
  EXPECT_EQ(c.curseforge.server().requests().back().target, "/mods/77/files?pageSize=50&gameVersion=1.20");
  c.curseforge.set_files("77", Reply::text(404, ""));
  EXPECT_EQ(error_of(c.versions("curseforge", "77")), "curseforge files failed: 404 Not Found");
}

}  // namespace
}  // namespace tarnavel::pack
