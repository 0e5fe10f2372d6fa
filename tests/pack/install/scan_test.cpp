/*
 * Scans a pack for mods that do not belong on a server. The fixture holds a descriptor built by
 * hand, a fake server for its files and an archive holding just the overrides. A scan downloads
 * the pack files into the work folder, unpacks the overrides into "_ovr" there and returns one
 * verdict per judged JAR, reporting progress through a sink. serve() has to run before scan(),
 * since it adds both the route and the pack entry.
 */
#include "pack/install/scan.hpp"

#include <gtest/gtest.h>

#include "app/temp_folders.hpp"
#include "fakes/fake_server.hpp"
#include "modcheck/jar_fixture.hpp"
#include "platform/crypto/digest.hpp"

#include <fstream>
#include <mutex>

namespace tarnavel::pack::install {
namespace {

namespace fs = std::filesystem;
using app::args::EnvSupport;
using app::args::PackFile;
using fakes::Reply;
using Strings = std::vector<std::string>;

// `extra` is pasted in after the environment value, so it must begin with a comma to keep the JSON
// valid. No game version is declared, which by itself earns a warning.
std::string fabric_mod(const std::string& id, const std::string& env, const std::string& extra = "") {
  return modtest::jar_bytes(
      {{"fabric.mod.json", "{\"schemaVersion\":1,\"id\":\"" + id + "\",\"version\":\"1.0\",\"name\":\"" + id +
                               " mod\",\"environment\":\"" + env + "\"" + extra + "}"}});
}

// Two mods in one JAR, both client-only; the second lacks a required mod.
const std::string kMixedJar = modtest::jar_bytes({{"META-INF/mods.toml", R"T(modLoader = "javafml"
loaderVersion = "[47,)"
clientSideOnly = true
[[mods]]
modId = "alpha"
displayName = "Alpha"
version = "1"
[[mods]]
modId = "beta"
displayName = "Beta"
version = "1"
[[dependencies.beta]]
modId = "missingmod"
mandatory = true
versionRange = "[1,)"
side = "BOTH"
)T"}});

// The hash is taken from the given body, so the served bytes must be the same for a download to
// match it.
PackFile pack_file(std::string path, std::string url, const std::string& body) {
  PackFile f;
  f.path = std::move(path);
  f.sha1 = platform::crypto::digest_hex(platform::crypto::DigestAlgorithm::Sha1, body);
  f.urls = {std::move(url)};
  return f;
}

struct ScanFixture {
  app::testing::TempFolders folders;
  fakes::FakeServer server;
  app::args::PackDescriptor pack;
  // Guards `seen`, so that progress may be reported from more than one thread.
  std::mutex mu;
  std::vector<app::PackProgress> seen;

  ScanFixture() {
    pack.meta.name = "Scan";
    pack.meta.version = "1";
    pack.meta.mc_version = "1.20.1";
    pack.meta.loader = "Fabric";
    pack.archive_path = (folders.root / "p.mrpack").string();
    pack.overrides_root = "overrides";
    pack.server_overrides_root = "server-overrides";
    // No index is stored, because the scan gets its descriptor from the fixture and takes only the
    // overrides from the archive.
    ziptest::write_file(pack.archive_path,
                        ziptest::build_zip({ziptest::stored("overrides/mods/zz.jar", fabric_mod("zz", "*")),
                                            ziptest::stored("server-overrides/config/s.toml", "x=1")}));
  }
  // "scan-1" is the slug of the name "Scan" and version "1" set above; changing either moves the
  // folder.
  fs::path work() const { return folders.data() / "packs/scan-1"; }
  // The path serves as URL path and as place in the pack, so the file is downloaded to the same
  // relative path in the work folder.
  void serve(const std::string& path, const std::string& body, EnvSupport server_env = EnvSupport::required) {
    server.route("GET", "/" + path, Reply::text(200, body));
    pack.files.push_back(pack_file(path, server.url("/" + path), body));
    pack.files.back().env_server = server_env;
  }
  platform::Result<std::vector<ModVerdict>> scan() {
    // The sink captures the fixture by pointer. That holds because block_on returns only once the
    // scan is done.
    auto sink = std::make_shared<const std::function<void(const app::PackProgress&)>>(
        [this](const app::PackProgress& p) {
          std::lock_guard lk(mu);
          seen.push_back(p);
        });
    return platform::runtime::block_on(pack_scan_server({}, sink, pack));
  }
};

TEST(PackScanServerTest, JudgesPackFilesThenOverridesOnly) {
  ScanFixture f;
  f.serve("mods/mixed.jar", kMixedJar);
  // Unsupported on servers by the pack's own word, so it is never fetched. Its verdict has an
  // empty mod name because no JAR was read.
  f.serve("mods/cl.jar", fabric_mod("cl", "client"), EnvSupport::unsupported);
  f.serve("mods/both.jar", fabric_mod("both", "*"));
  // Client-only with a warning (no game version declared).
  f.serve("mods/warned.jar", fabric_mod("warned", "client"));
  // A side nobody can tell.
  f.serve("mods/plain.jar",
          modtest::jar_bytes({{"fabric.mod.json", R"({"schemaVersion":1,"id":"plain","version":"1"})"}}));
  f.serve("config/a.toml", "a=1");
  // The upper-case ending keeps this file out of the verdicts, although it is downloaded like the
  // others.
  f.serve("mods/CAPS.JAR", "not a jar");
  // Leftovers of other runs are not judged, nor are files of an old "_ovr".
  modtest::write_jar(f.work() / "serverpack/mods/x.jar", {{"fabric.mod.json", "{}"}});
  modtest::write_jar(f.work() / "_ovr/mods/stale.jar", {{"fabric.mod.json", "{}"}});

  auto got = f.scan();
  ASSERT_TRUE(got) << platform::error_string(got.error());
  EXPECT_EQ(f.server.count("GET", "/mods/cl.jar"), 0u);
  // Seven files are served and one is skipped as client-only, leaving six to download. The first
  // report plus one per file makes seven.
  EXPECT_EQ(f.seen.front(), (app::PackProgress{"download", 0, 6, "Preparing downloads"}));
  EXPECT_EQ(f.seen.size(), 7u);
  // Server overrides are unpacked into the same folder as the ordinary overrides.
  EXPECT_TRUE(fs::exists(f.work() / "_ovr/config/s.toml"));

  std::vector<std::pair<std::string, std::string>> files_and_verdicts;
  for (const auto& v : *got) files_and_verdicts.emplace_back(v.file, v.verdict);
  // Verdicts follow the order of the pack, then come JARs found only in the overrides. An error
  // outranks client-only, as the mixed JAR shows, and a mod that states no side counts as "both".
  EXPECT_EQ(files_and_verdicts, (std::vector<std::pair<std::string, std::string>>{{"mods/mixed.jar", "error"},
                                                                                  {"mods/cl.jar", "client"},
                                                                                  {"mods/both.jar", "both"},
                                                                                  {"mods/warned.jar", "client"},
                                                                                  {"mods/plain.jar", "both"},
                                                                                  {"_ovr/mods/zz.jar", "both"}}));
  EXPECT_EQ((*got)[0].mod_name, "Alpha, Beta");
  EXPECT_EQ((*got)[1], (ModVerdict{"mods/cl.jar", "", "client", {"declared client-only by the pack"}}));
  EXPECT_EQ((*got)[2].mod_name, "both mod");
  EXPECT_NE(std::find((*got)[3].reasons.begin(), (*got)[3].reasons.end(), "Client-only mod"), (*got)[3].reasons.end());
  // The reasons of both mods of the mixed JAR, the first mod's first.
  const Strings& mixed = (*got)[0].reasons;
  // Each of the two mods adds its own copy; equal reasons are not merged.
  EXPECT_EQ(std::count(mixed.begin(), mixed.end(), "No Minecraft version declared"), 2)
      << ::testing::PrintToString(mixed);
  EXPECT_EQ(mixed.back(), "Missing required dependency 'missingmod' ([1,))");
  EXPECT_EQ(mixed.front(), "Built for Forge, but Fabric was selected");  // "Fabric" read as Fabric
  EXPECT_EQ(
      mod_verdicts_json({(*got)[1]}),
      R"([{"file":"mods/cl.jar","modName":"","verdict":"client","reasons":["declared client-only by the pack"]}])");
}

TEST(PackScanServerTest, LoaderNamesMissingJarsAndFailures) {
  ScanFixture f;
  f.pack.meta.loader = "legacyfabric";
  f.pack.files.push_back(pack_file("mods/absent.jar", f.server.url("/none"), "x"));
  f.pack.files.back().env_server = EnvSupport::required;
  fs::create_directories(f.work() / "mods");
  // Not found under its path: "unknown", and nothing fetched is judged.
  std::ofstream(f.work() / "mods/absent.jar") << "x";
  auto got = classify_pack_mods(f.pack, f.work());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].verdict, "error");  // present but not a JAR
  fs::remove(f.work() / "mods/absent.jar");
  got = classify_pack_mods(f.pack, f.work());
  ASSERT_EQ(got.size(), 1u);
  // With no file to read there is neither a name nor a reason, and the entry still appears instead
  // of being dropped.
  EXPECT_EQ(got[0], (ModVerdict{"mods/absent.jar", "", "unknown", {}}));

  // A path written with a backslash is "unknown" under its own text, and
  // the JAR it downloaded to is judged under its key.
  f.pack.files[0].path = "mods\\absent.jar";
  modtest::write_jar(f.work() / "mods/absent.jar",
                     {{"fabric.mod.json", R"({"schemaVersion":1,"id":"ab","version":"1"})"}});
  got = classify_pack_mods(f.pack, f.work());
  // One pack entry gives two verdicts here: its raw text matches no file, and the JAR on disk
  // matches no entry's raw text.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (ModVerdict{"mods\\absent.jar", "", "unknown", {}}));
  EXPECT_EQ(got[1].file, "mods/absent.jar");
  EXPECT_EQ(got[1].mod_name, "ab");

  // An archive that is gone fails the scan after the downloads.
  f.pack.files.clear();
  fs::remove(f.pack.archive_path);
  auto failed = f.scan();
  ASSERT_FALSE(failed);
  EXPECT_EQ(f.seen.size(), 1u);
}

}  // namespace
}  // namespace tarnavel::pack::install
