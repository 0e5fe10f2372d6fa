/*
 * Builds small zip archives in a temporary folder and checks what the pack code makes of them:
 * which descriptor is read, how entry names are judged, and which files an extraction puts on
 * disk. Each test owns a Dir, so archives, destinations and bystander files share one root that
 * goes away with the test. Failures are compared as text through error_of, which makes the exact
 * wording part of what is checked. The last test puts a symbolic link and, when run as root, a
 * bind mount inside the destination to show that neither is crossed.
 */
#include "pack/install/archive.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "pack/install/scan.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/fs/atomic_file.hpp"
#include "platform/fs/own_mounts.hpp"
#include "platform/json/json.hpp"
#include "platform/text/case.hpp"
#include "platform/zip/zip_builder.hpp"

namespace tarnavel::pack::install {
namespace {

namespace fs = std::filesystem;
using ziptest::RawEntry;
using ziptest::stored;

// Checks the bytes against `expected_sha1` (case ignored; none or empty: no
// check) before anything is written, then writes them under `target`
// (temporary name, then rename). Answers the lower-case SHA-1.
platform::Result<std::string> write_verified_file(const fs::path& target, std::string_view bytes,
                                                  const std::optional<std::string>& expected_sha1) {
  // The digest comes back in lower-case hex, so only the expected side is folded for the
  // comparison; the error message keeps the caller's spelling.
  std::string got = platform::crypto::digest_hex(platform::crypto::DigestAlgorithm::Sha1, bytes);
  if (expected_sha1 && !expected_sha1->empty() && platform::text::ascii_lower(*expected_sha1) != got)
    return platform::fail("sha1 mismatch for " + target.string() + " (got " + got + ", want " + *expected_sha1 + ")");
  // ec stays clear when target has no parent, so the check below reports only a failed
  // create_directories. A folder that already exists is not an error.
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  if (ec) return platform::fail("create " + target.parent_path().string() + ": " + ec.message());
  TRY(platform::fs::write_file_atomic(target, bytes));
  return got;
}

// Owns a unique folder and deletes the whole tree when it goes out of scope, so paths returned by
// zip() must not be used after that.
struct Dir {
  fs::path root;
  Dir() {
    // mkdtemp replaces the six X characters in place, which is why the template is a mutable
    // string and not a path.
    std::string templ = (fs::temp_directory_path() / "tarnavel-pack.XXXXXX").string();
    root = ::mkdtemp(templ.data());
  }
  ~Dir() {
    // The error_code overload keeps remove_all from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // The temporary stream is closed at the end of its statement, so the archive is complete before
  // the path is returned. Using a name again overwrites the earlier archive.
  fs::path zip(const std::string& name, const std::vector<RawEntry>& entries) const {
    fs::path p = root / name;
    std::ofstream(p, std::ios::binary) << ziptest::build_zip(entries);
    return p;
  }
};

// A file that cannot be read yields a marker text, so a failed comparison shows the cause instead
// of ending the test.
std::string read(const fs::path& p) { return platform::fs::read_whole_file(p).value_or("<missing>"); }

template <class T>
std::string error_of(const platform::Result<T>& r) {
  return r ? "(no error)" : platform::error_string(r.error());
}

const std::string kIndex =
    R"({"name":"P","versionId":"1.0","summary":"S","dependencies":{"minecraft":"1.20.1",)"
    R"("fabric-loader":"0.15.7"},"files":[{"path":"mods/a.jar","hashes":{"sha1":"ab"},)"
    R"("downloads":["https://cdn.example/a.jar"],"fileSize":3,"env":{"server":"unsupported"}}]})";

TEST(PackArchiveTest, DetectionAndModrinthReading) {
  Dir d;
  // With both descriptors at the top level, the Modrinth index must win over manifest.json.
  auto both = d.zip("both.mrpack", {stored("manifest.json", "{}"), stored("modrinth.index.json", kIndex),
                                    stored("overrides/config/a.toml", "x"), stored("server-overrides/s", "y")});
  auto r = read_pack_descriptor(both);
  ASSERT_TRUE(r) << error_of(r);
  // Comparing the encoded JSON checks the whole descriptor at once, nulls and field order
  // included. The dependency key fabric-loader comes out as loader "fabric", and the client side,
  // which the index leaves out, defaults to "required".
  EXPECT_EQ(platform::json::encode(*r),
            R"({"meta":{"source":"modrinth","sourceId":"","name":"P","version":"1.0","author":"","summary":"S",)"
            R"("mcVersion":"1.20.1","loader":"fabric","loaderVersion":"0.15.7","iconUrl":null},"archivePath":")" +
                both.string() +
                R"(","overridesRoot":"overrides","serverOverridesRoot":"server-overrides","serverPackUrl":null,)"
                R"("files":[{"path":"mods/a.jar","sha1":"ab","sha512":null,"size":3,)"
                R"("urls":["https://cdn.example/a.jar"],"envClient":"required","envServer":"unsupported",)"
                R"("required":true,"needsResolve":false}]})");

  // The only override entry is spelled with backslashes, and the descriptor is expected to name no
  // overrides root for it. The missing minecraft dependency gives an empty version, not an error.
  auto backslashed = d.zip("b.mrpack", {stored("modrinth.index.json", R"({"name":"P","versionId":"1",)"
                                                                      R"("dependencies":{"neoforge":"21.1.77"}})"),
                                        stored("overrides\\config\\a.toml", "x")});
  auto b = read_pack_descriptor(backslashed);
  ASSERT_TRUE(b) << error_of(b);
  EXPECT_EQ(b->overrides_root, "");
  EXPECT_FALSE(b->server_overrides_root);
  EXPECT_EQ(b->meta.loader, "neoforge");
  EXPECT_EQ(b->meta.loader_version, "21.1.77");
  EXPECT_EQ(b->meta.mc_version, "");

  // A manifest one folder down does not count: only the top level of the archive is searched.
  EXPECT_EQ(error_of(read_pack_descriptor(d.zip("nested.zip", {stored("pack/manifest.json", "{}")}))),
            "not a recognized modpack (no modrinth.index.json or manifest.json)");
  std::ofstream(d.root / "not.zip") << "plain text";
  auto not_zip = read_pack_descriptor(d.root / "not.zip");
  ASSERT_FALSE(not_zip);
  // The generic reader must not blame the mrpack format for a file that is no zip, while
  // read_mrpack does. Here rfind with position 0 is a prefix test.
  EXPECT_EQ(error_of(not_zip).find("mrpack is not a zip"), std::string::npos) << error_of(not_zip);
  EXPECT_EQ(error_of(read_mrpack(d.root / "not.zip")).rfind("mrpack is not a zip: ", 0), 0u);

  // A UTF-8 byte order mark is not skipped, so parsing fails on the very first character.
  auto bom = d.zip("bom.mrpack", {stored("modrinth.index.json", "\xEF\xBB\xBF" + kIndex)});
  EXPECT_EQ(error_of(read_pack_descriptor(bom)), "invalid modrinth.index.json: expected value at line 1 column 1");

  // The 5000 padding spaces alone exceed the 4096 bytes allowed in the second call, while the
  // default limit accepts the same entry.
  auto big = d.zip("big.mrpack", {ziptest::deflated("modrinth.index.json", kIndex + std::string(5000, ' '))});
  EXPECT_TRUE(read_pack_descriptor(big));
  EXPECT_EQ(error_of(read_pack_descriptor(big, 4096)),
            "invalid modrinth.index.json: entry is larger than the limit of 4096 bytes");
}

TEST(PackArchiveTest, CurseForgeReading) {
  Dir d;
  // The primary loader stands second on purpose: picking the first entry would give 21.0.1 instead
  // of 21.1.77.
  auto p = d.zip("cf.zip", {stored("manifest.json", R"({"name":"C","minecraft":{"version":"1.21",)"
                                                    R"("modLoaders":[{"id":"neoforge-21.0.1"},)"
                                                    R"({"id":"neoforge-21.1.77","primary":true}]},)"
                                                    R"("files":[{"projectID":1,"fileID":2,"required":false}]})")});
  auto r = read_pack_descriptor(p);
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(r->meta.source, app::PackSource::curse_forge);
  EXPECT_EQ(r->meta.loader, "neoforge");
  EXPECT_EQ(r->meta.loader_version, "21.1.77");
  // Neither the manifest nor the archive mentions an overrides folder, so this is the default for
  // this format.
  EXPECT_EQ(r->overrides_root, "overrides");
  ASSERT_EQ(r->files.size(), 1u);
  // The manifest holds only numbers, so the path is built from projectID 1 and fileID 2 as "1.2"
  // and the file is marked as still to be resolved.
  EXPECT_EQ(r->files[0].path, "1.2");
  EXPECT_TRUE(r->files[0].needs_resolve);
  // The JSON text is 29 characters long, so the missing name is reported at its closing brace.
  auto bad = d.zip("bad.zip", {stored("manifest.json", R"({"minecraft":{"version":"1"}})")});
  EXPECT_EQ(error_of(read_pack_descriptor(bad)), "invalid manifest.json: missing field `name` at line 1 column 29");
}

TEST(PackArchiveTest, EntryNamesAndExtraction) {
  // A null message means the name is accepted. Backslashes, inner dots, doubled slashes and the
  // empty name pass; climbing out, a leading slash and a drive prefix do not.
  const std::pair<const char*, const char*> names[] = {
      {"overrides\\config\\a.toml", nullptr},
      {"overrides/./a", nullptr},
      {"overrides//x", nullptr},
      {"", nullptr},
      {"mods/../../y", "unsafe zip entry path: mods/../../y"},
      {"../x", "unsafe zip entry path: ../x"},
      {"/etc/x", "unsafe zip entry path: /etc/x"},
      {"//host/x", "unsafe zip entry path: //host/x"},
      {"C:/x", "unsafe zip entry path: C:/x"},
  };
  for (const auto& [name, message] : names) {
    auto r = normalize_entry_path(name);
    if (message)
      EXPECT_EQ(error_of(r), message);
    else
      EXPECT_TRUE(r) << name;
  }
  // The explicit length keeps the NUL and the b; a plain C string would end after the a.
  EXPECT_EQ(error_of(normalize_entry_path(std::string("a\0b", 3))), "zip entry contains NUL byte");

  Dir d;
  // Only a.toml and b count under overrides: the two folder entries write nothing, the entry with
  // symlink mode 0120777 is skipped, and other/c lies outside the root.
  auto good = d.zip("good.zip", {stored("overrides/", ""), stored("overrides\\config\\a.toml", "A"),
                                 stored("overrides/./b", "B"), stored("overrides/empty/", ""),
                                 stored("overrides/link", "/etc/passwd", 0120777), stored("other/c", "C")});
  fs::path dest = d.root / "out";
  auto first = extract_pack_archive(good, "overrides", dest);
  ASSERT_TRUE(first) << error_of(first);
  EXPECT_EQ(*first, 2u);
  EXPECT_EQ(read(dest / "config/a.toml"), "A");
  EXPECT_EQ(read(dest / "b"), "B");
  EXPECT_FALSE(fs::exists(dest / "empty"));
  // symlink_status looks at the name itself, so even a dangling link would be noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "link")));
  EXPECT_EQ(extract_pack_archive(good, "/overrides/", dest).value(), 2u);
  // An empty root answers 0 although the archive does not exist, whereas the same missing file
  // with a root given is an open error further down.
  EXPECT_EQ(extract_pack_archive(d.root / "gone.zip", "", dest).value(), 0u);
  EXPECT_EQ(extract_whole_archive(good, d.root / "all").value(), 3u);

  // The name is refused under either root, so an entry outside the requested folder still fails
  // the extraction.
  for (const char* bad : {"mods/../../y", "/etc/x", "C:/x"})
    for (const char* root : {"overrides", "mods"})
      EXPECT_EQ(error_of(extract_pack_archive(d.zip("bad.zip", {stored(bad, "x")}), root, d.root / "bad")),
                std::string("unsafe zip entry path: ") + bad);
  // normalize_entry_path accepts this name, but taking away "overrides/" leaves "/x", an absolute
  // path. Under the root "other" the entry does not match and nothing is extracted.
  auto doubled = d.zip("doubled.zip", {stored("overrides//x", "x")});
  EXPECT_EQ(error_of(extract_pack_archive(doubled, "overrides", d.root / "d")), "unsafe zip entry path: overrides//x");
  EXPECT_EQ(extract_pack_archive(doubled, "other", d.root / "d").value(), 0u);
  EXPECT_EQ(error_of(extract_pack_archive(d.root / "gone.zip", "overrides", dest)).rfind("open pack archive: ", 0), 0u);

  // A link planted in the destination is replaced, never written through;
  // a file hard-linked with another one gets its new content under its own
  // name only, and the other name keeps what it had.
  fs::path planted = d.root / "planted";
  fs::create_directories(planted / "config");
  std::ofstream(d.root / "victim") << "keep";
  using Plant = void (*)(const fs::path&, const fs::path&);
  // Both functions also have an overload taking an error_code, so the casts select the throwing
  // one with two arguments.
  for (Plant plant : {static_cast<Plant>(&fs::create_symlink), static_cast<Plant>(&fs::create_hard_link)}) {
    // The first round leaves a regular file under this name, and creating the hard link over it
    // would throw.
    fs::remove(planted / "config/a.toml");
    plant(d.root / "victim", planted / "config/a.toml");
    EXPECT_EQ(extract_pack_archive(good, "overrides", planted).value(), 2u);
    EXPECT_EQ(read(d.root / "victim"), "keep");
    EXPECT_EQ(read(planted / "config/a.toml"), "A");
  }
}

TEST(PackArchiveTest, SafeJoinAndVerifiedWrites) {
  // A leading "./" is refused here, while a dot in the middle of the path is dropped, as the
  // accepted cases below show.
  for (const char* bad : {"./mods/a.jar", "../a.jar", "/a.jar", "C:a.jar", "mods/../a.jar", "\\a.jar", ""})
    EXPECT_EQ(error_of(safe_join("/base", bad)), std::string("unsafe pack path: ") + bad);
  EXPECT_EQ(safe_join("/base", "mods//a.jar").value(), fs::path("/base/mods/a.jar"));
  EXPECT_EQ(safe_join("/base", "mods/./a.jar").value(), fs::path("/base/mods/a.jar"));
  EXPECT_EQ(safe_join("/base", "mods\\a.jar").value(), fs::path("/base/mods/a.jar"));

  Dir d;
  const std::string sha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";  // "abc"
  fs::path t = d.root / "mods/a.jar";
  EXPECT_EQ(write_verified_file(t, "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D").value(), sha1);
  EXPECT_EQ(read(t), "abc");
  EXPECT_EQ(platform::crypto::digest_file_hex(t, platform::crypto::DigestAlgorithm::Sha1).value(), sha1);
  fs::path u = d.root / "mods/b.jar";
  // The mismatch is returned before anything is created, so b.jar appears only with the next
  // calls, where an empty or absent digest skips the comparison.
  EXPECT_EQ(error_of(write_verified_file(u, "abc", "00")),
            "sha1 mismatch for " + u.string() + " (got " + sha1 + ", want 00)");
  EXPECT_FALSE(fs::exists(u));
  EXPECT_TRUE(write_verified_file(u, "abc", ""));
  EXPECT_TRUE(write_verified_file(u, "abc", std::nullopt));
}

// A link and a bind mount inside a pack's tree join a player's other folder
// into it: the JAR listing of a work folder and an extraction never enter
// either, and nothing lands in the joined folder.
TEST(PackArchiveTest, ALinkAndABindMountInsideAreNeverEntered) {
  Dir d;
  const fs::path work = d.root / "work", shared = d.root / "shared";
  fs::create_directories(work / "mods");
  fs::create_directories(work / "bound");
  fs::create_directories(shared / "deep");
  std::ofstream(work / "mods" / "own.jar") << "x";
  std::ofstream(shared / "deep" / "players.jar") << "x";
  fs::create_directory_symlink(shared, work / "linked");
  // Each archive holds one harmless entry ahead of the one that leads into the joined folder. The
  // harmless one is expected on disk although the extraction as a whole fails.
  const auto through = [&](const std::string& folder) {
    return d.zip(folder + ".zip",
                 {stored("overrides/config/ok.txt", "ok"), stored("overrides/" + folder + "/x.txt", "x")});
  };
  // Answers a description of the first failure, or an empty text, so the same check can serve as
  // the result of the callable given to in_own_mounts.
  const auto check = [&](bool mounted) -> std::string {
    const std::vector<fs::path> own{work / "mods" / "own.jar"};
    if (jar_files(work) != own) return "the JAR listing entered a joined folder";
    auto linked = extract_pack_archive(through("linked"), "overrides", work);
    if (error_of(linked) != "IO error: refusing to extract through the symbolic link " + (work / "linked").string())
      return "through the link: " + error_of(linked);
    if (mounted) {
      auto bound = extract_pack_archive(through("bound"), "overrides", work);
      if (error_of(bound) != "IO error: refusing to extract into the mount point " + (work / "bound").string())
        return "into the mount: " + error_of(bound);
    }
    if (fs::exists(shared / "x.txt") || read(work / "config" / "ok.txt") != "ok") return "what was extracted";
    return "";
  };
  // At this point bound is still an ordinary folder, so this part covers the link alone and runs
  // without root.
  EXPECT_EQ(check(false), "");
  if (::geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
  EXPECT_EQ(platform::fs::testing::in_own_mounts([&]() -> std::string {
              if (::mount(shared.c_str(), (work / "bound").c_str(), nullptr, MS_BIND, nullptr) != 0)
                return "no bind mount";
              return check(true);
            }),
            "");
}

}  // namespace
}  // namespace tarnavel::pack::install
