/*
 * Exercises ensure_java and mend_java_modes against a fake HTTP server and a scratch folder, then
 * checks the mappings from version settings to runtime names. The fixture points both the runtime
 * index and the Adoptium address at the fake server. A test registers routes, usually with
 * serve_index_runtime or serve_adoptium, calls run(), and then inspects the result, the installed
 * files and the request log. Config, server and progress channel live for one whole test, so tests
 * that run several times clear the log or replace the channel between runs.
 */
#include "corvane/launcher/java_runtime.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "corvane/net/client.hpp"
#include "fakes/fake_server.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/store/file_store.hpp"

namespace {

namespace fs = std::filesystem;
using corvane::error::CoreError;
using corvane::game::MinecraftVersionJson;
using corvane::launcher::ensure_java;
using corvane::launcher::JavaSources;
using corvane::launcher::LauncherConfig;
using platform::runtime::block_on;

// The stream is a temporary, so it is flushed and closed before the function returns and the next
// step sees the full text. An existing file is replaced, which the damaged-record test relies on.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string digest(const std::string& text, platform::crypto::DigestAlgorithm algorithm) {
  return platform::crypto::digest_hex(algorithm, text);
}

// Opening follows symlinks, so reading an installed link gives its target's bytes. A file that
// cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Follows symlinks and keeps the nine permission bits, so results compare directly with octal
// values such as 0755.
unsigned mode_of(const fs::path& path) { return static_cast<unsigned>(fs::status(path).permissions()) & 0777; }

// GoogleTest builds a new fixture object for each test, so routes, request log, config and channel
// never carry over from one test to another. Loops inside one test do share them.
class JavaRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel test processes out of each other's folders.
    // Clearing the path first covers a folder left by a killed run whose process id came round
    // again.
    root = fs::temp_directory_path() / fmt::format("java_runtime_test_{}_{}", ::getpid(),
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    config.root = root;
    config.java.image_type = "jre";
    // With no component named, the major version alone decides the runtime name, here jre-21. The
    // index route and home below both use that name and must change with it.
    version.java_version = corvane::game::JavaVersionInfo{.component = std::nullopt, .major_version = 21};
    sources.runtime_index = server.url("/index.json");
    sources.adoptium = server.base();
    // A coroutine that finishes at once stands in for real waiting, so pauses taken through it
    // cost no time. The downloader has its own hook and gets the same one.
    sources.sleep = [](platform::runtime::Duration) -> platform::runtime::Task<void> { co_return; };
    sources.downloader.sleep = sources.sleep;
    // The install folder is root/runtime/, then the runtime name, then the platform's index key.
    // Tests compare against this path, so it has to follow the layout ensure_java uses.
    home = root / "runtime" / "jre-21" / std::string(corvane::game::host_platform().runtime_index_key);
  }
  void TearDown() override { fs::remove_all(root); }

  std::string sha1(const std::string& text) { return digest(text, platform::crypto::DigestAlgorithm::Sha1); }

  // An index naming one manifest of two files, a folder and links, some of
  // which point out of the runtime.
  void serve_index_runtime(std::string extra_files = "") {
    // The index nests platform key, runtime name and a list whose entry holds the manifest URL.
    // Doubled braces are fmt's escape for one literal brace in the JSON.
    server.route("GET", "/index.json",
                 fakes::Reply::text(
                     200, fmt::format(R"({{"{}":{{"jre-21":[{{"manifest":{{"url":"{}"}}}}]}}}})",
                                      corvane::game::host_platform().runtime_index_key, server.url("/manifest.json"))));
    std::string java = "#!/bin/sh\necho java\n";
    std::string modules = "module bytes";
    server.route("GET", "/files/java", fakes::Reply::text(200, java));
    server.route("GET", "/files/modules", fakes::Reply::text(200, modules));
    // Hash and size are computed from the same text the file routes serve, so an entry matches its
    // download until a test replaces the route.
    auto file = [&](const std::string& url, const std::string& text, bool exec) {
      return fmt::format(
          R"({{"type":"file","executable":{},"downloads":{{"raw":{{"url":"{}","sha1":"{}","size":{}}}}}}})", exec,
          server.url(url), sha1(text), text.size());
    };
    // From lib, the target ../../../x climbs past home and is left out. The link lib/here points
    // at lib itself, so lib/here/escape lands at lib/escape, and its ../../x leaves home, although
    // read by its written path it would stay inside. extra_files is spliced in after the last
    // entry and must bring its own leading comma.
    server.route("GET", "/manifest.json",
                 fakes::Reply::text(200, fmt::format(R"({{"files":{{"bin":{{"type":"directory"}},"bin/java":{},)"
                                                     R"("lib/modules":{},)"
                                                     R"("lib/inside":{{"type":"link","target":"modules"}},)"
                                                     R"("lib/outside":{{"type":"link","target":"../../../x"}},)"
                                                     R"("top":{{"type":"link","target":"lib/modules"}},)"
                                                     R"("lib/here":{{"type":"link","target":"."}},)"
                                                     R"("lib/here/escape":{{"type":"link","target":"../../x"}}{}}}}})",
                                                     file("/files/java", java, true),
                                                     file("/files/modules", modules, false), extra_files)));
  }

  // A tar.gz whose entries sit under one top folder, and its release list.
  std::string serve_adoptium(std::optional<std::string> checksum_override = {}, bool with_checksum = true) {
    // The tree is built under root, packed with the system's tar, read into memory and deleted, so
    // only the served bytes remain when the install starts. A checksum override replaces the real
    // SHA-256; with_checksum set to false drops the field from the release list altogether.
    fs::path src = root / "src";
    write_file(src / "jdk-21.0.1+12-jre" / "bin" / "java", "#!/bin/sh\necho adoptium\n");
    // Tar records this mode in the archive, which is how the unpacked bin/java comes to be
    // executable.
    fs::permissions(src / "jdk-21.0.1+12-jre" / "bin" / "java", static_cast<fs::perms>(0755));
    write_file(src / "jdk-21.0.1+12-jre" / "lib" / "modules", "modules");
    fs::path archive = root / "jre.tar.gz";
    // The -C option makes entry names start at jdk-21.0.1+12-jre, giving the archive the single
    // top folder that unpacking has to strip.
    std::string cmd = fmt::format("tar -C '{}' -czf '{}' jdk-21.0.1+12-jre", src.string(), archive.string());
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    fs::remove_all(src);
    std::string bytes = read_file(archive);
    fs::remove(archive);
    std::string sum = checksum_override.value_or(digest(bytes, platform::crypto::DigestAlgorithm::Sha256));
    server.route("GET", "/jre.tar.gz", fakes::Reply::text(200, bytes));
    std::string checksum_field = with_checksum ? fmt::format(R"(,"checksum":"{}")", sum) : "";
    server.route(
        "GET", "/v3/assets/latest/21/hotspot",
        fakes::Reply::text(200, fmt::format(R"([{{"binary":{{"package":{{"link":"{}","name":"jre.tar.gz"{}}}}}}}])",
                                            server.url("/jre.tar.gz"), checksum_field)));
    return bytes;
  }

  // Blocks until ensure_java finishes. Config, version and sources are read from the fixture at
  // each call, so a test changes those fields before calling and gets a new client each time.
  corvane::error::CoreResult<corvane::game::JavaInfo> run() {
    auto client = corvane::net::build_client(10, false, std::nullopt);
    return block_on(ensure_java(config, version, *client, channel.sender(), sources));
  }

  // Nothing of an install is left beside the runtime folders.
  void expect_no_leftovers() {
    // Staging folders are created as siblings of home, so home must be the only entry of its
    // parent. The iterator throws if that parent does not exist, so this belongs after a
    // successful install.
    for (const auto& e : fs::directory_iterator(home.parent_path()))
      EXPECT_EQ(e.path(), home) << "left behind: " << e.path();
  }

  fs::path root;
  fs::path home;
  fakes::FakeServer server;
  LauncherConfig config;
  MinecraftVersionJson version;
  JavaSources sources;
  // Tests that look at messages drain it with try_receive after a run has returned.
  corvane::net::ProgressChannel channel{1024};
};

TEST_F(JavaRuntimeTest, IndexRuntimeInstallsWithModesAndLinksThenIsReused) {
  serve_index_runtime();
  auto info = run();
  ASSERT_TRUE(info) << info.error().display();
  EXPECT_EQ(info->path, (home / "bin" / "java").string());
  // The two downloaded files are reported; the folder and the links are not counted.
  ASSERT_EQ(info->files.size(), 2u);
  EXPECT_EQ(read_file(home / "lib" / "modules"), "module bytes");
  // The manifest's executable flag decides the mode: true gives 0755 and false gives 0644.
  EXPECT_EQ(mode_of(home / "bin" / "java"), 0755u);
  EXPECT_EQ(mode_of(home / "lib" / "modules"), 0644u);
  EXPECT_TRUE(fs::is_symlink(home / "lib" / "inside"));
  EXPECT_EQ(read_file(home / "lib" / "inside"), "module bytes");
  // symlink_status looks at the link itself. A plain exists would follow it and report a dangling
  // link as absent, hiding one that was wrongly created.
  EXPECT_FALSE(fs::exists(fs::symlink_status(home / "lib" / "outside")));
  EXPECT_EQ(read_file(home / "top"), "module bytes");
  // A link placed through another link is judged where it really lands.
  EXPECT_TRUE(fs::is_symlink(home / "lib" / "here"));
  // lib/here resolves to lib, so a wrongly accepted link would appear at this path and not below a
  // separate folder.
  EXPECT_FALSE(fs::exists(fs::symlink_status(home / "lib" / "escape")));
  expect_no_leftovers();

  // The executable runs.
  EXPECT_EQ(std::system(fmt::format("'{}' >/dev/null", info->path).c_str()), 0);

  // The second run must recognise the finished home from disk alone: the same path, no files
  // reported and no requests.
  server.clear_log();
  auto again = run();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->path, info->path);
  EXPECT_TRUE(again->files.empty());
  EXPECT_TRUE(server.requests().empty());
}

// Two game folders share the runtime's files through the store, so a chmod
// of `bin/java` in one changes the other's too. The next preparation of
// either puts the published bits back, without a fetch: on the store's
// file, which mends both, naming what it put right; a shared plain file
// made unreadable is put right the same way.
TEST_F(JavaRuntimeTest, ChangedModesOfSharedRuntimeFilesArePutBackInEveryFolder) {
  serve_index_runtime();
  // The store sits outside both game folders and is what lets them share one copy of each file.
  sources.downloader.store = platform::store::FileStore::at(root / "store");
  ASSERT_TRUE(sources.downloader.store);
  const std::string key(corvane::game::host_platform().runtime_index_key);
  auto home_of = [&](const char* game) { return root / game / "runtime" / "jre-21" / key; };
  // Leaves config.root on the chosen game folder, so a later plain run() would use that one too.
  auto run_in = [&](const char* game) {
    config.root = root / game;
    return run();
  };
  ASSERT_TRUE(run_in("a"));
  ASSERT_TRUE(run_in("b"));
  // Two installs but one fetch: the second folder got its copy from the store.
  EXPECT_EQ(server.count("GET", "/files/java"), 1u);
  ASSERT_EQ(fs::status(home_of("a") / "bin" / "java").type(), fs::file_type::regular);
  const auto ino = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_ino;
  };
  // One inode behind both paths is the premise of the cases below: without it a chmod in one
  // folder would not show in the other.
  ASSERT_EQ(ino(home_of("a") / "bin" / "java"), ino(home_of("b") / "bin" / "java"));

  // The file gets the given mode through changed_in, then the run happens in played_in, and
  // published is the mode both folders must show afterwards.
  struct Case {
    const char* file;
    unsigned mode;
    const char* changed_in;
    const char* played_in;
    unsigned published;
  };
  // In the first row bin/java is set to 0644 through folder a and b is played: both folders must
  // then read 0755, and the note names b's path. The 0000 row works because a file's owner may
  // change its mode even when nobody can read it.
  for (const Case& c : {Case{"bin/java", 0644, "a", "b", 0755}, Case{"bin/java", 0644, "a", "a", 0755},
                        Case{"lib/modules", 0600, "b", "a", 0644}, Case{"lib/modules", 0000, "a", "b", 0644}}) {
    SCOPED_TRACE(std::string(c.file) + " changed in " + c.changed_in + ", played in " + c.played_in);
    ASSERT_EQ(::chmod((home_of(c.changed_in) / c.file).c_str(), c.mode), 0);
    ASSERT_EQ(mode_of(home_of("a") / c.file), c.mode);
    ASSERT_EQ(mode_of(home_of("b") / c.file), c.mode);
    // A channel closes with its last sender: each run gets its own.
    channel = corvane::net::ProgressChannel{1024};
    server.clear_log();
    auto info = run_in(c.played_in);
    ASSERT_TRUE(info) << info.error().display();
    EXPECT_TRUE(server.requests().empty());
    for (const char* game : {"a", "b"}) {
      EXPECT_EQ(mode_of(home_of(game) / c.file), c.published) << game;
      // The files must still share an inode, so the repair changed the mode in place and did not
      // split the folders by writing a fresh copy.
      EXPECT_EQ(ino(home_of(game) / c.file), ino(home_of("a") / c.file)) << game;
    }
    EXPECT_EQ(std::system(fmt::format("'{}' >/dev/null", (home_of("b") / "bin" / "java").string()).c_str()), 0);
    std::vector<std::string> notes;
    // Empties the channel and keeps the FileNote messages, passing over other kinds of progress.
    while (auto message = channel.try_receive())
      if (const auto* note = std::get_if<corvane::net::FileNote>(&*message)) notes.push_back(note->line);
    // Exactly one note is expected although two folders were mended, because they share one file.
    // The mode is padded to four octal digits, so 0 prints as 0000 and 0600 keeps its leading
    // zero.
    EXPECT_EQ(notes,
              std::vector<std::string>{fmt::format("{}: its mode was {:04o}, not {:04o}; its published mode "
                                                   "is put back",
                                                   (home_of(c.played_in) / c.file).string(), c.mode, c.published)});
  }
  // Nothing is put right twice.
  channel = corvane::net::ProgressChannel{1024};
  server.clear_log();
  // With all modes already right, a run must send no requests and no notes.
  ASSERT_TRUE(run_in("a"));
  EXPECT_TRUE(server.requests().empty());
  while (auto message = channel.try_receive()) EXPECT_FALSE(std::holds_alternative<corvane::net::FileNote>(*message));
}

// A kept preparation's runtime, offline: its files are put back in their
// published modes from the manifest its home keeps, the store's file
// mending every folder, with no request and each named; a home that kept
// no manifest, a Java the player named and one elsewhere are left as they
// are, unasked.
TEST_F(JavaRuntimeTest, AKeptRuntimeIsMendedOfflineFromItsKeptManifest) {
  serve_index_runtime();
  sources.downloader.store = platform::store::FileStore::at(root / "store");
  ASSERT_TRUE(sources.downloader.store);
  const std::string key(corvane::game::host_platform().runtime_index_key);
  auto home_of = [&](const char* game) { return root / game / "runtime" / "jre-21" / key; };
  for (const char* game : {"a", "b"}) {
    config.root = root / game;
    ASSERT_TRUE(run());
  }
  // Runs one offline mend, the case selected by the last argument false, and returns its note
  // lines. Success and an empty request log are checked on each call, so cases that change nothing
  // must also end without an error.
  auto mend = [&](const char* game, const fs::path& java) {
    config.root = root / game;
    channel = corvane::net::ProgressChannel{1024};
    server.clear_log();
    auto client = corvane::net::build_client(10, false, std::nullopt);
    auto done = block_on(
        corvane::launcher::mend_java_modes(config, version, java.string(), *client, channel.sender(), sources, false));
    EXPECT_TRUE(done) << done.error().display();
    EXPECT_TRUE(server.requests().empty());
    std::vector<std::string> notes;
    while (auto message = channel.try_receive())
      if (const auto* note = std::get_if<corvane::net::FileNote>(&*message)) notes.push_back(note->line);
    return notes;
  };
  const fs::path java_a = home_of("a") / "bin" / "java";
  const fs::path java_b = home_of("b") / "bin" / "java";
  ASSERT_EQ(::chmod(java_a.c_str(), 0644), 0);
  // The mode was changed through a and is mended through b; the note carries the path of the
  // folder that was played.
  EXPECT_EQ(mend("b", java_b),
            std::vector<std::string>{
                fmt::format("{}: its mode was 0644, not 0755; its published mode is put back", java_b.string())});
  EXPECT_EQ(mode_of(java_a), 0755u);
  EXPECT_EQ(mode_of(java_b), 0755u);

  // This mode must survive the next three mends, each of which has a different reason to leave the
  // file alone.
  ASSERT_EQ(::chmod(java_a.c_str(), 0600), 0);
  // The player's own Java, or a path other than this version's runtime.
  config.java.java_path = java_b;
  EXPECT_TRUE(mend("b", java_b).empty());
  config.java.java_path.reset();
  // The path lies inside the right home but is not its bin/java, so nothing is touched.
  EXPECT_TRUE(mend("b", home_of("b") / "bin" / "other").empty());
  ASSERT_TRUE(fs::remove(home_of("b") / ".tarnavel-manifest.json"));
  EXPECT_TRUE(mend("b", java_b).empty());
  // Still 0600 after the three calls, which shows they skipped the repair and did not merely stay
  // silent about it.
  EXPECT_EQ(mode_of(java_b), 0600u);
  // Folder a still keeps its manifest, so one mend there repairs the shared file and b's mode
  // comes right with it.
  EXPECT_EQ(mend("a", java_a).size(), 1u);
  EXPECT_EQ(mode_of(java_b), 0755u);
}

// A runtime installed before its manifest was kept in its home reads the
// manifest from the index once, puts its files' bits right and keeps it.
TEST_F(JavaRuntimeTest, ARuntimeWithoutItsManifestReadsItOnce) {
  serve_index_runtime();
  ASSERT_TRUE(run());
  ASSERT_TRUE(fs::remove(home / ".tarnavel-manifest.json"));
  ASSERT_EQ(::chmod((home / "bin" / "java").c_str(), 0600), 0);
  server.clear_log();
  // The installed files are intact, so the missing record must not lead to a reinstall: the
  // manifest is requested once and the changed mode is repaired from it.
  ASSERT_TRUE(run());
  EXPECT_EQ(server.count("GET", "/manifest.json"), 1u);
  EXPECT_EQ(mode_of(home / "bin" / "java"), 0755u);
  EXPECT_TRUE(fs::exists(home / ".tarnavel-manifest.json"));
  // The record written by the previous run makes this one work without the server.
  server.clear_log();
  ASSERT_TRUE(run());
  EXPECT_TRUE(server.requests().empty());
}

// A record cut short (a crash or a full disk while it was written), or one
// that is no manifest, counts as none: the next Play reads the manifest
// from the index, puts `bin/java` back in 0755 and writes the record anew.
// Offline the home is left as it is, the record too, for the next Play
// that reaches the index.
TEST_F(JavaRuntimeTest, ARecordThatDoesNotReadCountsAsNone) {
  serve_index_runtime();
  ASSERT_TRUE(run());
  const fs::path record = home / ".tarnavel-manifest.json";
  const std::string whole = read_file(record);
  ASSERT_FALSE(whole.empty());
  const fs::path java = home / "bin" / "java";
  // Three kinds of damage: JSON cut in half, an empty file, and valid JSON whose files member is
  // an array where the manifest has an object.
  for (const std::string& damaged :
       {whole.substr(0, whole.size() / 2), std::string(), std::string(R"({"files":[]})")}) {
    SCOPED_TRACE(damaged);
    write_file(record, damaged);
    ASSERT_EQ(::chmod(java.c_str(), 0644), 0);

    channel = corvane::net::ProgressChannel{1024};
    server.clear_log();
    auto client = corvane::net::build_client(10, false, std::nullopt);
    // The offline mend has to come before the online run, because the latter rewrites the record
    // and would leave no damage to test.
    auto offline = block_on(
        corvane::launcher::mend_java_modes(config, version, java.string(), *client, channel.sender(), sources, false));
    ASSERT_TRUE(offline) << offline.error().display();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(mode_of(java), 0644u);
    // The damaged bytes must stay exactly as they were, so a later run with the index in reach
    // still sees the damage.
    EXPECT_EQ(read_file(record), damaged);

    channel = corvane::net::ProgressChannel{1024};
    server.clear_log();
    auto info = run();
    ASSERT_TRUE(info) << info.error().display();
    EXPECT_EQ(server.count("GET", "/manifest.json"), 1u);
    EXPECT_EQ(mode_of(java), 0755u);
    // The rewritten record equals the first one byte for byte, so the next pass of the loop starts
    // from the same state.
    EXPECT_EQ(read_file(record), whole);
    EXPECT_EQ(std::system(fmt::format("'{}' >/dev/null", info->path).c_str()), 0);
  }
}

TEST_F(JavaRuntimeTest, UserExecutableIsUsedWithoutRequests) {
  // Nothing exists at this path, yet it is returned as given: a Java chosen by the user is not
  // looked up, installed or replaced.
  config.java.java_path = root / "nowhere" / "java";
  auto info = run();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->path, (root / "nowhere" / "java").string());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(JavaRuntimeTest, AdoptiumArchiveIsVerifiedAndUnpackedWithoutItsTopFolder) {
  serve_adoptium();  // the index is not served: 404
  auto info = run();
  ASSERT_TRUE(info) << info.error().display();
  EXPECT_EQ(info->path, (home / "bin" / "java").string());
  // One entry for the archive itself; the files unpacked from it are not listed.
  ASSERT_EQ(info->files.size(), 1u);
  EXPECT_EQ(info->files[0].url, server.url("/jre.tar.gz"));
  EXPECT_EQ(read_file(home / "lib" / "modules"), "modules");
  // Only the three execute bits are checked here, unlike the exact modes of the index runtime.
  EXPECT_EQ(mode_of(home / "bin" / "java") & 0111, 0111u);
  EXPECT_EQ(std::system(fmt::format("'{}' >/dev/null", info->path).c_str()), 0);
  expect_no_leftovers();
  auto seen = server.requests();
  // The first request is the one for the index, which fails, so the second must be the release
  // query carrying the host system and the configured image type.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_NE(seen[1].target.find("os=linux"), std::string::npos);
  EXPECT_NE(seen[1].target.find("image_type=jre"), std::string::npos);

  // Used again as it is, without a look at the index.
  server.clear_log();
  auto again = run();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->path, info->path);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(JavaRuntimeTest, AdoptiumArchiveWithoutMatchingChecksumIsRefused) {
  struct Case {
    const char* name;
    std::optional<std::string> checksum;
    bool with_checksum;
  };
  // The first checksum has the right length but does not match, the second is absent, and the
  // third has 3 characters where a SHA-256 in hex has 64. All three must end the install.
  for (const Case& c : {Case{"wrong", std::string(64, 'a'), true}, Case{"missing", std::nullopt, false},
                        Case{"not hex", std::string("abc"), true}}) {
    SCOPED_TRACE(c.name);
    serve_adoptium(c.checksum, c.with_checksum);
    auto info = run();
    ASSERT_FALSE(info);
    EXPECT_FALSE(fs::exists(home));
    // The parent folder may or may not have been created before the refusal. If it was, no staging
    // folder or archive may remain in it.
    if (fs::exists(home.parent_path())) {
      EXPECT_TRUE(fs::is_empty(home.parent_path()));
    }
  }
}

TEST_F(JavaRuntimeTest, EmptyReleaseListIsAnIoError) {
  // Java 16 is requested but the release list is asked for 17, so the route below uses 17 and the
  // message names both numbers.
  version.java_version->major_version = 16;
  // Going up twice from root/runtime/jre-21/key gives root/runtime, and the same platform key is
  // then put under jre-16.
  home = home.parent_path().parent_path() / "jre-16" / home.filename();
  server.route("GET", "/v3/assets/latest/17/hotspot", fakes::Reply::text(200, "[]"));
  auto info = run();
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().display(),
            fmt::format("IO error: No Adoptium release found for Java 17 (requested 16) on {}/{}",
                        corvane::game::host_platform().adoptium_os, corvane::game::host_platform().adoptium_arch));
}

// The three phases share one server and never clear its log, so the release counts are running
// totals: 0, 0 and then 1.
TEST_F(JavaRuntimeTest, FailuresEndWithTheirKindAndOnlyAMissingIndexFallsBack) {
  // A runtime index that is no JSON does not fall back to Adoptium.
  server.route("GET", "/index.json", fakes::Reply::text(200, "not json"));
  auto bad_index = run();
  ASSERT_FALSE(bad_index);
  EXPECT_TRUE(std::holds_alternative<CoreError::Json>(bad_index.error().value));
  EXPECT_EQ(server.count("GET", "/v3/assets/latest/21/hotspot"), 0u);

  // A manifest that cannot be fetched is invalid data, without fallback.
  serve_index_runtime();
  // Has to follow serve_index_runtime, which registers a good manifest at the same address.
  server.route("GET", "/manifest.json", fakes::Reply::text(404, ""));
  auto no_manifest = run();
  ASSERT_FALSE(no_manifest);
  EXPECT_TRUE(std::holds_alternative<CoreError::InvalidData>(no_manifest.error().value));
  EXPECT_EQ(server.count("GET", "/v3/assets/latest/21/hotspot"), 0u);

  // Neither the index nor the release list answers: the release request's
  // failure is reported.
  server.route("GET", "/index.json", fakes::Reply::text(404, ""));
  auto nothing = run();
  ASSERT_FALSE(nothing);
  EXPECT_TRUE(std::holds_alternative<CoreError::InvalidData>(nothing.error().value));
  // The release list is asked once, and only now, since a 404 for the index is the one failure
  // here that leads to Adoptium.
  EXPECT_EQ(server.count("GET", "/v3/assets/latest/21/hotspot"), 1u);
  EXPECT_FALSE(fs::exists(home));
}

TEST_F(JavaRuntimeTest, InterruptedInstallIsRepaired) {
  // An earlier run stopped half way: the staging folder of a writer that
  // is gone (nobody holds it), and a home without its executable.
  write_file(home.parent_path() /
                 ("." + home.filename().string() + ".partial.tarnavel-" + std::string(16, 'c') + ".tmp") / "bin" /
                 "half",
             "x");
  // This file is not in the manifest. Its absence after the run shows that the incomplete home was
  // replaced and not filled up in place.
  write_file(home / "lib" / "stale", "x");
  serve_index_runtime();
  auto info = run();
  ASSERT_TRUE(info) << info.error().display();
  EXPECT_TRUE(fs::exists(home / "bin" / "java"));
  EXPECT_FALSE(fs::exists(home / "lib" / "stale"));
  // Also covers the abandoned staging folder, which sits beside home.
  expect_no_leftovers();
}

TEST_F(JavaRuntimeTest, FailedDownloadLeavesNothingInstalled) {
  serve_index_runtime();
  // The manifest still describes the 12 bytes of "module bytes", while 8 other bytes arrive, so
  // neither size nor hash agrees.
  server.route("GET", "/files/modules", fakes::Reply::text(200, "tampered"));
  auto info = run();
  ASSERT_FALSE(info);
  EXPECT_FALSE(fs::exists(home / "bin" / "java"));
  // The next run with good files completes.
  serve_index_runtime();
  // Reaching success in the same root shows that the failed attempt left nothing that blocks a
  // later one.
  ASSERT_TRUE(run());
  expect_no_leftovers();
}

TEST_F(JavaRuntimeTest, UnsafeManifestPathsAreRefused) {
  for (std::string bad : {"/abs", "../up", "a/./b", "a\\\\b", "a\\u0000b", "a//b"}) {
    SCOPED_TRACE(bad);
    serve_index_runtime(fmt::format(R"(,"{}":{{"type":"file"}})", bad));
    auto info = run();
    ASSERT_FALSE(info);
    EXPECT_TRUE(std::holds_alternative<CoreError::InvalidData>(info.error().value));
    // One bad path refuses the whole runtime, even though the other entries are good.
    EXPECT_FALSE(fs::exists(home));
  }
}

TEST(JavaRuntimeNames, RuntimeComponentAndFeature) {
  using corvane::game::JavaVersionInfo;
  // runtime is the name expected from required_java and component the one from
  // java_component_for_version. They differ only where the version names a component and no
  // setting overrides it.
  struct Case {
    std::optional<std::string> setting;
    std::optional<JavaVersionInfo> java;
    std::string runtime;
    std::string component;
  };
  // A setting wins over the version, even when it does not parse: "sixteen" gives jre-8 and not
  // jre-21. 4294967296 is 2^32, one more than 32 bits hold, and also ends at jre-8. An empty
  // component counts as none.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "jre-8", "jre-8"},
      {std::nullopt, JavaVersionInfo{std::nullopt, 21}, "jre-21", "jre-21"},
      {std::nullopt, JavaVersionInfo{"java-runtime-gamma", 17}, "jre-17", "java-runtime-gamma"},
      {std::nullopt, JavaVersionInfo{"", 17}, "jre-17", "jre-17"},
      {std::nullopt, JavaVersionInfo{"java-runtime-alpha", std::nullopt}, "jre-8", "java-runtime-alpha"},
      {"16", JavaVersionInfo{"x", 21}, "jre-16", "jre-16"},
      {"+17", std::nullopt, "jre-17", "jre-17"},
      {"sixteen", JavaVersionInfo{"x", 21}, "jre-8", "jre-8"},
      {"4294967296", std::nullopt, "jre-8", "jre-8"},
  };
  for (const Case& c : cases) {
    LauncherConfig config;
    config.java.component = c.setting;
    MinecraftVersionJson version;
    version.java_version = c.java;
    EXPECT_EQ(corvane::launcher::required_java(config, version).name, c.runtime);
    EXPECT_EQ(corvane::launcher::java_component_for_version(config, version), c.component);
  }
  // A version between two offered releases goes up to the next one, so 9 gives 11, 16 gives 17 and
  // 22 gives 25. Values below 8 give 8 and values above 25 stay at 25.
  const std::pair<unsigned, unsigned> features[] = {{0, 8},   {8, 8},   {9, 11},  {11, 11},
                                                    {16, 17}, {22, 25}, {25, 25}, {30, 25}};
  for (auto [major, feature] : features) EXPECT_EQ(corvane::launcher::adoptium_feature_version(major), feature);
}

}  // namespace
