/*
 * Opens modpacks from remote references and checks the resulting descriptor or error text, with
 * one fake server handing out archives and another playing the CurseForge API. A reference carries
 * the source, project id, download URL or "cf:" form, file name and an optional server-pack flag.
 * Opening checks these, downloads into a cache folder and decodes the archive from there. Replies
 * have to be routed before the open that needs them. Every test builds its own fixture, so the
 * cache, stored key and request log start out empty.
 */
#include "pack/install/open.hpp"

#include <gtest/gtest.h>

#include "app/credentials_memory.hpp"
#include "app/session_store.hpp"
#include "app/temp_folders.hpp"
#include "fakes/catalogue_fakes.hpp"
#include "install_test_support.hpp"
#include "platform/zip/zip_builder.hpp"

namespace tarnavel::pack::install {
namespace {

namespace fs = std::filesystem;
using fakes::Reply;

using testing::run;

// A name and a version id are enough for the index to decode; with no files listed, nothing
// further has to be resolved.
const std::string kMrpack = ziptest::build_zip(
    {ziptest::stored("modrinth.index.json", R"({"name":"P","versionId":"2"})")});

struct RemoteOpenFixture {
  app::testing::TempFolders folders;
  fakes::FakeServer files;
  fakes::FakeCurseForge cf;
  // Shared with the Credentials built in open(), so a key put in through `store` is seen by the
  // next open. It has to be declared before `store`, whose initializer dereferences it.
  std::shared_ptr<app::MemoryCredentialStore> memory = std::make_shared<app::MemoryCredentialStore>();
  app::MemoryCredentialStore& store = *memory;
  tarnavel::app::Endpoints endpoints;
  RemoteOpenFixture() { endpoints.catalogues.curseforge_api = cf.base(); }
  fs::path cache() const { return folders.root / "data/tarnavel/packs/_cache"; }
  platform::Result<app::args::PackDescriptor> open(RemotePack remote) {
    return run(pack_open_remote(endpoints, app::Credentials(memory), std::move(remote)));
  }
  // The placeholder lets a test compare text without reading error() on a success, so an
  // unexpected success shows up as a mismatch.
  static std::string error_of(const platform::Result<app::args::PackDescriptor>& r) {
    return r ? "(no error)" : platform::error_string(r.error());
  }
};

TEST(PackOpenRemoteTest, DownloadsOnceIntoTheCache) {
  RemoteOpenFixture f;
  // One dash per replaced character, not per byte: space, the two-byte letter and space give three
  // dashes.
  EXPECT_EQ(sanitize_path_part("Pack \xC3\xA9 2.zip"), "Pack---2.zip");
  // Plain http to an outside host is refused, while the fake server's own URLs are accepted below.
  EXPECT_EQ(f.error_of(f.open({"modrinth", "x", "http://203.0.113.5/x.mrpack", "x.mrpack"})),
            "unsupported pack download URL");
  EXPECT_EQ(f.error_of(f.open({"modrinth", "\xC3\xA9\xC3\xA8", f.files.url("/p"), "p.mrpack"})),
            "invalid remote project id");
  // The bad project id was refused before any download was tried, although its URL pointed at this
  // server.
  EXPECT_EQ(f.files.requests().size(), 0u);

  f.files.route("GET", "/p", Reply::text(200, kMrpack));
  auto first = f.open({"modrinth", "x_Y", f.files.url("/p"), "Pack \xC3\xA9 2.zip"});
  ASSERT_TRUE(first) << f.error_of(first);
  EXPECT_EQ(first->meta.source_id, "x_Y");
  EXPECT_EQ(first->archive_path, (f.cache() / "x_Y-Pack---2.zip").string());
  EXPECT_FALSE(first->server_pack_url);
  // The trailing true marks a server pack. Id and file name are unchanged, so this open finds the
  // cached archive and the request count stays at one, yet the descriptor now carries the URL.
  auto second = f.open({"modrinth", "x_Y", f.files.url("/p"), "Pack \xC3\xA9 2.zip", true});
  ASSERT_TRUE(second) << f.error_of(second);
  EXPECT_EQ(second->server_pack_url, f.files.url("/p"));
  EXPECT_EQ(f.files.count("GET", "/p"), 1u);
  EXPECT_FALSE(f.files.requests()[0].header("x-api-key"));
}

TEST(PackOpenRemoteTest, FailedDownloadsLeaveNoCacheFile) {
  RemoteOpenFixture f;
  Reply cut = Reply::text(200, kMrpack);
  // The status is still 200, so the failure has to be noticed from the body breaking off early.
  cut.cut_after = 10;
  f.files.route("GET", "/cut", cut);
  EXPECT_NE(f.error_of(f.open({"modrinth", "p", f.files.url("/cut"), "c.mrpack"})), "(no error)");
  EXPECT_FALSE(fs::exists(f.cache() / "p-c.mrpack"));
  EXPECT_EQ(f.error_of(f.open({"modrinth", "p", f.files.url("/none"), "n.mrpack"})),
            "pack download failed: 404 Not Found");
  EXPECT_FALSE(fs::exists(f.cache() / "p-n.mrpack"));
  // Counts whatever is in the folder, so a partial download left under another name is caught too.
  // The exists() check is needed because iterating a missing folder throws.
  EXPECT_EQ(fs::exists(f.cache()) ? std::distance(fs::directory_iterator(f.cache()), {}) : 0, 0);
}

TEST(PackOpenRemoteTest, ServerPacksWithoutAnIndex) {
  RemoteOpenFixture f;
  f.files.route("GET", "/s", Reply::text(200, ziptest::build_zip({ziptest::stored("mods/a.jar", "a")})));
  // The flag turns an unreadable manifest into a bare descriptor: the name comes from the file
  // name with both ".zip" endings removed, and the decoder's message goes into the summary.
  auto bare = f.open({"modrinth", "p", f.files.url("/s"), "Server.zip.zip", true});
  ASSERT_TRUE(bare) << f.error_of(bare);
  EXPECT_EQ(bare->meta.source, app::PackSource::modrinth);
  EXPECT_EQ(bare->meta.name, "Server");
  EXPECT_EQ(bare->meta.summary,
            "server pack (manifest unreadable: not a recognized modpack (no modrinth.index.json or manifest.json))");
  EXPECT_EQ(bare->server_pack_url, f.files.url("/s"));
  EXPECT_TRUE(bare->files.empty());
  // Same archive without the flag: the decoder's message is now the error itself.
  EXPECT_EQ(f.error_of(f.open({"modrinth", "p", f.files.url("/s"), "Server.zip.zip", false})),
            "not a recognized modpack (no modrinth.index.json or manifest.json)");
}

TEST(PackOpenRemoteTest, CurseForgeReferences) {
  RemoteOpenFixture f;
  EXPECT_EQ(f.error_of(f.open({"curseforge", "456", "cf:456", "p.zip"})),
            "CurseForge API key missing \xE2\x80\x94 add it in Settings");
  (void)f.store.set(app::kCurseForgeKeyEntry, "K");
  // "cf:456" gives no file id, so the lookup asks for file 0. Its failure reads "download-url
  // failed", which sets it apart from a failed archive download.
  f.cf.set_download_url(456, 0, Reply::text(404, ""));
  EXPECT_EQ(f.error_of(f.open({"curseforge", "456", "cf:456", "p.zip"})), "download-url failed: 404 Not Found");
  EXPECT_EQ(f.cf.server().requests().back().path, "/mods/456/files/0/download-url");

  f.files.route("GET", "/pack.zip",
                Reply::text(200, ziptest::build_zip({ziptest::stored("manifest.json",
                                                                     R"({"name":"C","minecraft":{"version":"1.20.1"},)"
                                                                     R"("files":[{"projectID":1,"fileID":11}]})")})));
  f.files.route("GET", "/server.zip", Reply::text(200, "x"));
  f.cf.add_file(R"({"id":11,"modId":1,"fileName":"a.jar","downloadUrl":"https://cdn.example/a.jar"})");
  // File 88 names 89 as its server pack, so opening "cf:77:88" takes two steps: fetch the archive
  // of 88, then ask for the download URL of 89. That reply is a JSON string, hence the added
  // quotes.
  f.cf.add_file(R"({"id":88,"modId":77,"fileName":"pack.zip","serverPackFileId":89})", f.files.url("/pack.zip"));
  f.cf.set_download_url(77, 89, fakes::FakeCurseForge::data(200, "\"" + f.files.url("/server.zip") + "\""));
  auto opened = f.open({"curseforge", "77", "cf:77:88", "pack.zip"});
  ASSERT_TRUE(opened) << f.error_of(opened);
  EXPECT_EQ(opened->files.at(0).path, "mods/a.jar");
  EXPECT_EQ(opened->server_pack_url, f.files.url("/server.zip"));

  // A failing lookup keeps the URL the download set.
  f.cf.add_file(R"({"id":90,"modId":78,"fileName":"pack.zip"})", f.files.url("/pack.zip"));
  // File 90 names no server pack, and the project's file list answers 500, so the open must
  // succeed without either.
  f.cf.set_files("78", Reply::text(500, ""));
  auto kept = f.open({"curseforge", "78", "cf:78:90", "pack.zip", true});
  ASSERT_TRUE(kept) << f.error_of(kept);
  EXPECT_EQ(kept->server_pack_url, f.files.url("/pack.zip"));
}

}  // namespace
}  // namespace tarnavel::pack::install
