/*
 * Runs the CurseForge lookups against a local fake of the API and checks both the results and the
 * requests sent. Pending pack files carry a path of the form project.file; resolving looks up
 * their file records, then the classes of their projects, and turns them into real paths and URLs
 * or into skip messages. The last test covers the lookup of single download URLs and of server
 * packs, with its fallbacks. Each test builds its own fixture, so recorded requests do not leak
 * between tests.
 */
#include "pack/curseforge/resolve.hpp"

#include <gtest/gtest.h>

#include "fakes/catalogue_fakes.hpp"
#include "platform/json/json.hpp"

namespace tarnavel::pack::curseforge {
namespace {

using fakes::FakeCurseForge;
using fakes::Reply;

// Blocks until the coroutine is done, so the tests can read as plain sequential code.
template <class T>
T run(platform::runtime::Task<T> task) {
  return platform::runtime::block_on(std::move(task));
}

template <class T>
std::string error_of(const platform::Result<T>& r) {
  return r ? "(no error)" : platform::error_string(r.error());
}

// Builds the state a manifest leaves behind: the path holds the reference, and no URL or hash is
// known yet.
app::args::PackFile pending(std::string path, bool required = true) {
  app::args::PackFile f;
  f.path = std::move(path);
  f.required = required;
  f.needs_resolve = true;
  return f;
}

// Member order matters: api is built from the address of cf, so cf has to be constructed first.
struct Fixture {
  FakeCurseForge cf;
  Api api{cf.base(), "K"};
  platform::http::Client client;
};

TEST(CfResolveTest, ResolvesInTwoRequests) {
  Fixture f;
  f.cf.add_file(R"({"id":11,"modId":1,"fileName":"a.jar","downloadUrl":"https://cdn.example/a.jar","fileLength":5,)"
                R"("hashes":[{"algo":2,"value":"x"},{"algo":1,"value":"DEF"}]})");
  f.cf.add_file(R"({"id":22,"modId":2,"fileName":"tex.zip","downloadUrl":"https://cdn.example/t.zip"})");
  f.cf.add_file(R"({"id":33,"modId":3,"fileName":"sh.zip","downloadUrl":""})");
  f.cf.add_file(R"({"id":44,"modId":4,"fileName":"blocked.jar","downloadUrl":null})");
  f.cf.add_file(R"({"id":55,"modId":5,"fileName":"blocked2.jar"})");
  f.cf.set_class(2, 12);
  f.cf.set_class(3, 6552);
  f.cf.set_class(1, 6);
  // Project 2 has class 12 and project 3 class 6552, which choose the resourcepacks and
  // shaderpacks folders. The third part of 2.22.9 is ignored. Files 44 and 55 have a null or
  // absent download URL and are skipped, and file 66 has no record in the fake.
  auto r = run(resolve_curseforge_files(
      f.client, f.api,
      {pending("1.11"), pending("2.22.9", false), pending("3.33"), pending("4.44"), pending("5.55"), pending("6.66")}));
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(
      platform::json::encode(r->files),
      R"([{"path":"mods/a.jar","sha1":"DEF","sha512":null,"size":5,"urls":["https://cdn.example/a.jar"],)"
      R"("envClient":"required","envServer":"required","required":true,"needsResolve":false},)"
      R"({"path":"resourcepacks/tex.zip","sha1":null,"sha512":null,"size":0,"urls":["https://cdn.example/t.zip"],)"
      R"("envClient":"required","envServer":"required","required":false,"needsResolve":false},)"
      R"({"path":"shaderpacks/sh.zip","sha1":null,"sha512":null,"size":0,"urls":[""],)"
      R"("envClient":"required","envServer":"required","required":true,"needsResolve":false}])");
  EXPECT_EQ(r->skipped, (std::vector<std::string>{"blocked.jar (distribution disabled by author)",
                                                  "blocked2.jar (distribution disabled by author)",
                                                  "missing metadata for file 66 (project 6)"}));
  auto seen = f.cf.server().requests();
  // Two requests serve six files because the ids are batched. The second asks for projects 1 to 5
  // and leaves out 6, so its ids come from the records that were found and not from the
  // references.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body, R"({"fileIds":[11,22,33,44,55,66]})");
  EXPECT_EQ(seen[0].header("x-api-key"), "K");
  EXPECT_EQ(seen[1].path, "/mods");
  EXPECT_EQ(seen[1].body, R"({"modIds":[1,2,3,4,5]})");

  // The class lookup is optional: when it fails, resolving still succeeds and files go to mods,
  // even those whose class would have sent them elsewhere.
  f.cf.set_mod_lookup(Reply::text(500, ""));
  auto degraded = run(resolve_curseforge_files(f.client, f.api, {pending("2.22"), pending("3.33")}));
  ASSERT_TRUE(degraded) << error_of(degraded);
  EXPECT_EQ(degraded->files.at(0).path, "mods/tex.zip");
  EXPECT_EQ(degraded->files.at(1).path, "mods/sh.zip");
}

TEST(CfResolveTest, FailuresAndBadReferences) {
  Fixture f;
  // A reference needs two numbers, neither of them zero. The good 1.2 comes first in each list,
  // yet no request is sent, so the references are checked before anything goes out.
  for (const char* ref : {"12.", "7.0", "12345", "a.b", "0.5"})
    EXPECT_EQ(error_of(run(resolve_curseforge_files(f.client, f.api, {pending("1.2"), pending(ref)}))),
              std::string("unresolved pack file ref: ") + ref);
  EXPECT_EQ(f.cf.server().requests().size(), 0u);

  f.cf.set_file_lookup(Reply::text(403, ""));
  // With no files to resolve the lookup is still made, so its failure is reported here too.
  EXPECT_EQ(error_of(run(resolve_curseforge_files(f.client, f.api, {}))),
            "curseforge file lookup failed: 403 Forbidden");
  // The column counts the data wrapper that the fake puts around the list: eight characters before
  // the bracket, then the record ends at column 17. One bad record fails the whole call.
  f.cf.set_file_lookup(FakeCurseForge::data(200, "[{\"id\":1}]"));
  EXPECT_EQ(error_of(run(resolve_curseforge_files(f.client, f.api, {pending("1.1")}))),
            "missing field `modId` at line 1 column 17");
  // An answer without a data member is taken as an empty list, so the file is skipped with a
  // message and the call succeeds.
  f.cf.set_file_lookup(Reply::text(200, "{}"));
  auto none = run(resolve_curseforge_files(f.client, f.api, {pending("1.1")}));
  ASSERT_TRUE(none) << error_of(none);
  EXPECT_EQ(none->skipped, std::vector<std::string>{"missing metadata for file 1 (project 1)"});
}

TEST(CfResolveTest, DownloadAndServerPackUrls) {
  Fixture f;
  f.cf.set_download_url(456, 0, FakeCurseForge::data(200, R"("")"));
  EXPECT_EQ(run(curseforge_download_url(f.client, f.api, 456, 0)).value(), "");
  // A null in a successful answer is an error of its own, distinct from the HTTP failure checked
  // below.
  f.cf.set_download_url(456, 1, FakeCurseForge::data(200, "null"));
  EXPECT_EQ(error_of(run(curseforge_download_url(f.client, f.api, 456, 1))), "empty download url");
  f.cf.set_download_url(456, 2, Reply::text(404, ""));
  EXPECT_EQ(error_of(run(curseforge_download_url(f.client, f.api, 456, 2))), "download-url failed: 404 Not Found");

  // The server pack of file 10 fails its download URL; the listing's third
  // record is the first server pack.
  f.cf.add_file(R"({"id":10,"modId":9,"fileName":"p.zip","serverPackFileId":11})");
  f.cf.set_download_url(9, 11, Reply::text(500, ""));
  f.cf.set_files("9", FakeCurseForge::data(200, R"([{"id":1,"modId":9,"fileName":"a"},)"
                                                R"({"id":2,"modId":9,"fileName":"b"},)"
                                                R"({"id":3,"modId":9,"fileName":"c","isServerPack":true}])"));
  f.cf.set_download_url(9, 3, FakeCurseForge::data(200, R"("https://cdn.example/server.zip")"));
  // Three steps are tried here: file 10 names server pack 11, whose URL lookup answers 500; the
  // project's file listing is then read once; and file 3, marked as a server pack, supplies the
  // URL.
  auto found = run(find_server_pack_url(f.client, f.api, 9, 10, "1.20"));
  ASSERT_TRUE(found) << error_of(found);
  EXPECT_EQ(*found, "https://cdn.example/server.zip");
  EXPECT_EQ(f.cf.server().requests().back().path, "/mods/9/files/3/download-url");
  EXPECT_EQ(f.cf.server().count("GET", "/mods/9/files"), 1u);

  // Finding no server pack is a success with an empty value, not an error. The listing count stays
  // at one, so this call did not ask for the listing.
  auto missing = run(find_server_pack_url(f.client, f.api, 9, 99, ""));
  ASSERT_TRUE(missing) << error_of(missing);
  EXPECT_FALSE(*missing);
  EXPECT_EQ(f.cf.server().count("GET", "/mods/9/files"), 1u);
}

}  // namespace
}  // namespace tarnavel::pack::curseforge
