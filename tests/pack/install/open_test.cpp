/*
 * Opens modpack archives from local paths and checks the descriptor. A Modrinth index opens
 * without a key; a CurseForge manifest lists only project and file ids, so its files are looked up
 * at the fake API and a key must be stored first. The fixture owns a temporary folder for the
 * archives and removes it at the end.
 */
#include "pack/install/open.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/credentials_memory.hpp"
#include "app/session_store.hpp"
#include "fakes/catalogue_fakes.hpp"
#include "install_test_support.hpp"
#include "platform/zip/zip_builder.hpp"

namespace tarnavel::pack::install {
namespace {

namespace fs = std::filesystem;

using testing::run;

struct OpenFixture {
  fs::path root;
  fakes::FakeCurseForge cf;
  std::shared_ptr<app::MemoryCredentialStore> memory = std::make_shared<app::MemoryCredentialStore>();
  app::MemoryCredentialStore& store = *memory;
  tarnavel::app::Endpoints endpoints;
  OpenFixture() {
    // mkdtemp overwrites the XXXXXX in place, so it needs a writable buffer rather than a
    // temporary string.
    std::string templ = (fs::temp_directory_path() / "tarnavel-open.XXXXXX").string();
    root = ::mkdtemp(templ.data());
    endpoints.catalogues.curseforge_api = cf.base();
  }
  ~OpenFixture() {
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path zip(const std::string& name, const std::string& index_name, const std::string& index) {
    fs::path p = root / name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // archive before its path is returned.
    std::ofstream(p, std::ios::binary) << ziptest::build_zip({ziptest::stored(index_name, index)});
    return p;
  }
  platform::Result<app::args::PackDescriptor> open(const fs::path& p) {
    return run(pack_open(endpoints, app::Credentials(memory), p.string()));
  }
};

TEST(PackOpenTest, ModrinthNeedsNoKeyAndCurseForgeFilesAreResolved) {
  OpenFixture f;
  auto mr = f.open(f.zip("p.mrpack", "modrinth.index.json", R"({"name":"P","versionId":"1"})"));
  ASSERT_TRUE(mr) << platform::error_string(mr.error());
  EXPECT_EQ(mr->meta.name, "P");

  auto cf_pack = f.zip("c.zip", "manifest.json",
                       R"({"name":"C","minecraft":{"version":"1.20.1"},"files":[{"projectID":1,"fileID":11},)"
                       R"({"projectID":2,"fileID":22},{"projectID":3,"fileID":33},{"projectID":4,"fileID":44}]})");
  auto no_key = f.open(cf_pack);
  ASSERT_FALSE(no_key);
  EXPECT_EQ(platform::error_string(no_key.error()), "CurseForge API key missing \xE2\x80\x94 add it in Settings");
  // The missing key is noticed before the API is contacted.
  EXPECT_EQ(f.cf.server().requests().size(), 0u);

  (void)f.store.set(app::kCurseForgeKeyEntry, "K");
  // Of the four files in the manifest, 11 has a URL, 22 lacks the field, 33 has it null and 44 is
  // unknown to the fake. One file is kept and three are counted as blocked.
  f.cf.add_file(R"({"id":11,"modId":1,"fileName":"a.jar","downloadUrl":"https://cdn.example/a.jar"})");
  f.cf.add_file(R"({"id":22,"modId":2,"fileName":"b.jar"})");
  f.cf.add_file(R"({"id":33,"modId":3,"fileName":"c.jar","downloadUrl":null})");
  auto opened = f.open(cf_pack);
  ASSERT_TRUE(opened) << platform::error_string(opened.error());
  ASSERT_EQ(opened->files.size(), 1u);
  EXPECT_EQ(opened->files[0].path, "mods/a.jar");
  // The manifest has no summary, so the note follows an empty text and begins with its own space.
  EXPECT_EQ(opened->meta.summary, " (3 files blocked by authors' distribution settings)");
  EXPECT_EQ(opened->archive_path, cf_pack.string());

  auto missing = f.open(f.root / "gone.zip");
  ASSERT_FALSE(missing);
}

}  // namespace
}  // namespace tarnavel::pack::install
