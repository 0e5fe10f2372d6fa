/*
 * Runs whole client installs of a three-file pack against a local fake server and checks the
 * instance folder, the work folder, the written record and the progress reports. Fixture builds
 * the archive, the routes and the descriptor; a test then bends one of them and calls install().
 * Downloads land in the work folder first, are copied into the instance, and the overrides are
 * laid on top before the record is checked. Several tests install twice, because a repeated run
 * must reuse downloads, respect a running game and clear up after an interrupted one.
 */
#include "pack/install/client_install.hpp"

#include <gtest/gtest.h>

#include "app/game_folders.hpp"
#include "app/other_claimant.hpp"
#include "app/temp_folders.hpp"
#include "fakes/fake_server.hpp"
#include "install_test_support.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/zip/zip_builder.hpp"

#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

namespace tarnavel::pack::install {
namespace {

namespace fs = std::filesystem;
using app::args::PackFile;
using fakes::Reply;

using testing::sha1;
using testing::slurp;

// Truncates an existing file and is closed before returning, but does not create parent folders.
void spit(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Holds everything one install needs. The descriptor is filled by hand and not read from the
// archive, so the archive serves only as the source of overrides.
struct Fixture {
  app::testing::TempFolders folders;
  fakes::FakeServer server;
  tarnavel::app::Endpoints endpoints;
  // Guards seen, since reports may arrive from downloads running at the same time.
  std::mutex mu;
  std::vector<app::PackProgress> seen;
  app::args::PackDescriptor pack;

  Fixture() {
    const fs::path archive = folders.root / "p.mrpack";
    // mods/a.jar exists both as a download and as an override with a different body, which shows
    // which of them ends up in the instance.
    spit(archive, ziptest::build_zip({ziptest::stored("modrinth.index.json", "{}"),
                                      ziptest::stored("overrides/mods/a.jar", "override a"),
                                      ziptest::stored("overrides/options.txt", "fov:90"),
                                      ziptest::stored("server-overrides/server.properties", "motd=x")}));
    // Name and version together give the folder name: "My Pack" and "1.2.0" become my-pack-1-2-0,
    // which instance() and work() spell out.
    pack.meta.name = "My Pack";
    pack.meta.version = "1.2.0";
    pack.meta.source_id = "abc";
    pack.meta.mc_version = "1.20.1";
    pack.meta.loader = "fabric";
    pack.meta.loader_version = "0.15.0";
    pack.archive_path = archive.string();
    pack.overrides_root = "overrides";
    pack.server_overrides_root = "server-overrides";
    // The digest is taken from the body the server sends, so a test that changes a route must
    // change the digest too or expect a mismatch.
    for (std::string name : {"mods/a.jar", "mods/b.jar", "config/c.toml"}) {
      std::string body = "body of " + name;
      server.route("GET", "/" + name, Reply::text(200, body));
      PackFile f;
      f.path = name;
      f.sha1 = sha1(body);
      f.urls = {server.url("/" + name)};
      pack.files.push_back(f);
    }
  }

  fs::path instance() const { return folders.data() / "instances/my-pack-1-2-0"; }
  fs::path work() const { return folders.data() / "packs/my-pack-1-2-0"; }

  // Clears the earlier reports first, so seen describes only the latest run. The sink captures
  // this, so the fixture must outlive the install; block_on waits for the result.
  platform::Result<app::InstanceInfo> install() {
    seen.clear();
    auto sink = std::make_shared<const std::function<void(const app::PackProgress&)>>(
        [this](const app::PackProgress& p) {
          std::lock_guard lk(mu);
          seen.push_back(p);
        });
    return platform::runtime::block_on(pack_install_client(endpoints, sink, pack));
  }
};

TEST(PackInstallClientTest, InstallsFilesOverridesAndRecord) {
  Fixture f;
  // Created before the install to show that existing content survives and is counted: a.jar, b.jar
  // and this folder make 3.
  fs::create_directories(f.instance() / "mods/keep");
  auto got = f.install();
  ASSERT_TRUE(got) << platform::error_string(got.error());
  EXPECT_EQ(got->slug, "my-pack-1-2-0");
  EXPECT_EQ(got->game_dir, f.instance().string());
  EXPECT_EQ(got->mods, 3u);  // a.jar, b.jar and the folder left by the player
  // The work folder keeps the downloaded body while the instance gets the override, so a later
  // digest check of the work copy still succeeds.
  EXPECT_EQ(slurp(f.work() / "mods/a.jar"), "body of mods/a.jar");
  EXPECT_EQ(slurp(f.instance() / "mods/a.jar"), "override a");
  EXPECT_EQ(slurp(f.instance() / "config/c.toml"), "body of config/c.toml");
  EXPECT_EQ(slurp(f.instance() / "options.txt"), "fov:90");
  EXPECT_FALSE(fs::exists(f.instance() / "server.properties"));

  const std::string record = slurp(f.instance() / "instance.json");
  // The indentation, the first field and the explicit null are checked as text, because reading
  // the record back would not notice a change in its layout.
  EXPECT_TRUE(record.starts_with("{\n  \"slug\": \"my-pack-1-2-0\",\n")) << record;
  EXPECT_NE(record.find("\n  \"iconUrl\": null,\n"), std::string::npos) << record;
  auto back = app::deserialize_instance_info(record);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *got);

  // 0/3 "Preparing downloads", three downloads, three copies, the overrides.
  ASSERT_EQ(f.seen.size(), 8u);
  EXPECT_EQ(f.seen[0], (app::PackProgress{"download", 0, 3, "Preparing downloads"}));
  // Parallel downloads may finish in any order, so their counters are compared as a set.
  std::set<std::uint64_t> currents;
  std::set<std::string> copied;
  for (std::size_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(f.seen[i].stage, "download");
    currents.insert(f.seen[i].current);
  }
  EXPECT_EQ(currents, (std::set<std::uint64_t>{1, 2, 3}));
  for (std::size_t i = 4; i <= 6; ++i) {
    EXPECT_EQ(f.seen[i].stage, "install");
    // Copies are counted in order: reports 4 to 6 carry 1 to 3. Which file belongs to which number
    // is left open.
    EXPECT_EQ(f.seen[i].current, i - 3);
    EXPECT_EQ(f.seen[i].total, 3u);
    copied.insert(f.seen[i].message);
  }
  EXPECT_EQ(copied, (std::set<std::string>{"mods/a.jar", "mods/b.jar", "config/c.toml"}));
  // The two files are mods/a.jar and options.txt; the entry under server-overrides is not applied
  // on a client.
  EXPECT_EQ(f.seen[7], (app::PackProgress{"install", 3, 3, "Applied 2 override files"}));

  // A second run fetches nothing and writes the record again.
  f.server.clear_log();
  // The stale text proves the record is rewritten even when nothing had to be downloaded.
  spit(f.instance() / "instance.json", "stale");
  auto again = f.install();
  ASSERT_TRUE(again) << platform::error_string(again.error());
  EXPECT_TRUE(f.server.requests().empty());
  EXPECT_EQ(slurp(f.instance() / "instance.json"), record);
  EXPECT_EQ(f.seen.size(), 8u);
}

// Nothing is written under a game that is prepared or runs in the instance,
// whether this process or another launched it: a reinstall is refused with
// the claim's text, fetches nothing and leaves every file as it was.
TEST(PackInstallClientTest, AReinstallUnderARunningGameIsRefusedAndChangesNothing) {
  Fixture f;
  ASSERT_TRUE(f.install());
  // One changed and one deleted file make a partial reinstall visible: a copy would bring b.jar
  // back, and the overrides would replace a.jar.
  spit(f.instance() / "mods/a.jar", "the running game's a");
  fs::remove(f.instance() / "mods/b.jar");
  const std::string refusal = std::string("failed to install: ") + app::kGameAlreadyRunning;
  // ASSERT_FALSE returns from the lambda only, so the test itself goes on after a failure here.
  const auto refused = [&](const std::string& who) {
    f.server.clear_log();
    auto got = f.install();
    ASSERT_FALSE(got) << who;
    EXPECT_EQ(platform::error_string(got.error()), refusal) << who;
    EXPECT_TRUE(f.server.requests().empty()) << who;
    EXPECT_EQ(slurp(f.instance() / "mods/a.jar"), "the running game's a") << who;
    EXPECT_FALSE(fs::exists(f.instance() / "mods/b.jar")) << who;
  };
  {
    // The claim lives until the end of this block, so it must be given up before the next claimant
    // takes the same folder.
    auto game = app::claim_game_folder(f.instance());
    ASSERT_TRUE(game);
    refused("this process");
  }
  {
    app::testing::OtherClaimant launcher(f.instance(), app::ClaimKind::game);
    ASSERT_TRUE(launcher.claimed);
    refused("another process");
  }
  // The game has ended: the install goes ahead.
  ASSERT_TRUE(f.install());
  EXPECT_EQ(slurp(f.instance() / "mods/b.jar"), "body of mods/b.jar");
}

TEST(PackInstallClientTest, AFailedDownloadCopiesNothing) {
  Fixture f;
  // files[1] is mods/b.jar, and no route exists for /gone, so the server answers 404.
  f.pack.files[1].urls = {f.server.url("/gone")};
  auto got = f.install();
  ASSERT_FALSE(got);
  EXPECT_EQ(platform::error_string(got.error()),
            "failed to download mods/b.jar: " + f.server.url("/gone") + ": HTTP 404 Not Found");
  // The other two downloads finish and stay in the work folder. The instance folder exists but is
  // empty, since copying waits until all downloads have succeeded.
  EXPECT_TRUE(fs::exists(f.work() / "mods/a.jar"));
  EXPECT_TRUE(fs::exists(f.work() / "config/c.toml"));
  EXPECT_TRUE(fs::is_empty(f.instance()));
}

TEST(PackInstallClientTest, OverrideFailuresSayTheyCameFromTheOverrides) {
  Fixture f;
  // Downloads do not need the archive, so the missing file is noticed only when the overrides are
  // applied.
  const fs::path moved = f.folders.root / "moved.mrpack";
  fs::rename(f.pack.archive_path, moved);
  auto missing = f.install();
  ASSERT_FALSE(missing);
  EXPECT_TRUE(platform::error_string(missing.error()).starts_with("extract overrides: open pack archive: "))
      << platform::error_string(missing.error());

  spit(f.pack.archive_path, ziptest::build_zip({ziptest::stored("overrides//etc/x", "x")}));
  auto unsafe = f.install();
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(platform::error_string(unsafe.error()), "extract overrides: unsafe zip entry path: overrides//etc/x");
  // Neither failed run may leave a record, which would present the instance as installed.
  EXPECT_FALSE(fs::exists(f.instance() / "instance.json"));
}

TEST(PackInstallClientTest, OneOverrideIsCountedInTheSingular) {
  Fixture f;
  spit(f.pack.archive_path, ziptest::build_zip({ziptest::stored("modrinth.index.json", "{}"),
                                                ziptest::stored("overrides/options.txt", "fov:90")}));
  ASSERT_TRUE(f.install());
  // back() on an empty vector is undefined, so the test stops here if no report arrived.
  ASSERT_FALSE(f.seen.empty());
  EXPECT_EQ(f.seen.back().message, "Applied 1 override file");
}

// A reinstall over a killed one: a folder only the overrides write into
// that is a link refuses the whole install before anything changes (the
// downloads' mods/ included, and no leftover swept); once it is gone, the
// killed install's leftovers go, the player's look-alikes stay, the count
// leaves temporaries out and replaced files keep their permission bits.
TEST(PackInstallClientTest, ALinkedFolderRefusesFirstAndLeftoversGoAfter) {
  Fixture f;
  // No download goes to kubejs, so a check that looked only at the folders of the pack's files
  // would miss the link planted there.
  spit(f.pack.archive_path, ziptest::build_zip({ziptest::stored("modrinth.index.json", "{}"),
                                                ziptest::stored("overrides/options.txt", "fov:90"),
                                                ziptest::stored("overrides/kubejs/scripts/s.js", "js")}));
  ASSERT_TRUE(f.install());
  // For c.toml this gives c.toml.tarnavel-eeeeeeeeeeeeeeee.tmp.
  const auto leftover = [](const std::string& name) { return name + ".tarnavel-" + std::string(16, 'e') + ".tmp"; };
  const std::vector<fs::path> leftovers = {"mods/" + leftover("bundled-mod.jar"), leftover("instance.json"),
                                           "config/" + leftover("c.toml")};
  for (const fs::path& rel : leftovers) spit(f.instance() / rel, "half");
  // Ends in .tmp as well but lacks the .tarnavel- part, so the sweep must leave it alone.
  spit(f.instance() / "world-backup.32775-1.tmp", "player's");
  spit(f.instance() / "mods/b.jar", "player's b");
  // c.toml is replaced by the copy step and options.txt by the overrides, so both ways of writing
  // are checked for keeping the mode.
  fs::permissions(f.instance() / "config/c.toml", fs::perms(0600), fs::perm_options::replace);
  fs::permissions(f.instance() / "options.txt", fs::perms(0755), fs::perm_options::replace);
  fs::create_directories(f.folders.root / "shared-kubejs");
  // The first install made a real kubejs folder, which must go before a link can take its name.
  fs::remove_all(f.instance() / "kubejs");
  fs::create_symlink(f.folders.root / "shared-kubejs", f.instance() / "kubejs");

  auto refused = f.install();
  ASSERT_FALSE(refused);
  EXPECT_EQ(platform::error_string(refused.error()),
            "kubejs is a link to " + (f.folders.root / "shared-kubejs").string() + "; refusing to install");
  EXPECT_EQ(slurp(f.instance() / "mods/b.jar"), "player's b");
  for (const fs::path& rel : leftovers) EXPECT_TRUE(fs::exists(f.instance() / rel)) << rel;
  EXPECT_TRUE(fs::is_empty(f.folders.root / "shared-kubejs"));

  // Removes the link itself, not the folder it points to.
  fs::remove(f.instance() / "kubejs");
  auto got = f.install();
  ASSERT_TRUE(got) << platform::error_string(got.error());
  EXPECT_EQ(got->mods, 2u);
  for (const fs::path& rel : leftovers) EXPECT_FALSE(fs::exists(f.instance() / rel)) << rel;
  EXPECT_EQ(slurp(f.instance() / "world-backup.32775-1.tmp"), "player's");
  EXPECT_EQ(slurp(f.instance() / "mods/b.jar"), "body of mods/b.jar");
  EXPECT_EQ(fs::status(f.instance() / "config/c.toml").permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(f.instance() / "options.txt").permissions(), fs::perms(0755));
}

}  // namespace
}  // namespace tarnavel::pack::install
