/*
 * Drives Forge and NeoForge installs against fake HTTP servers, a temporary game folder and, as
 * java, either the real JVM or a shell script. ForgeTest owns the servers, config and sources,
 * runs an install through a launch channel and collects its log; ForgeFlowTest adds a routed
 * version list, promotions and installer, and the scripted java. Many tests install once, change
 * files or routes, clear the request logs and install again, then compare the result, the log, the
 * requests and the files on disk. Routes, config and script must be in place before the install
 * that uses them.
 */
#include "corvane/loader/forge.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "corvane/launcher/game_data_file.hpp"
#include "corvane/loader/factory.hpp"
#include "corvane/loader/installer_jar.hpp"
#include "corvane/loader/neoforge.hpp"
#include "corvane/net/client.hpp"
#include "fakes/fake_server.hpp"
#include "launch/launch_events.hpp"
#include "platform/crypto/digest.hpp"
#include "corvane/net/net_fixture.hpp"
#include "platform/json/json.hpp"
#include "platform/process/run.hpp"
#include "platform/runtime/timer.hpp"
#include "platform/zip/zip_builder.hpp"

namespace corvane::loader {
namespace {

namespace fs = std::filesystem;
using fakes::Reply;
using launcher::LoaderType;
using platform::runtime::block_on;

using net_test::sha1;
using net_test::slurp;

// Makes the parent folders first, so callers can name a path whose tree does not exist yet. An
// existing file is replaced, and binary mode keeps the bytes as given, which matters for JARs.
void spit(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The "#!" line lets the system start the file directly as a program, so the path can be passed
// wherever a java executable is expected; that also needs the execute permission set here.
fs::path script(const fs::path& p, const std::string& body) {
  spit(p, "#!/bin/sh\n" + body);
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

// Two processor JARs made with the JDK once: the main class of patch.jar
// uses a class of lib.jar, prints its arguments and writes its last one.
struct Jars {
  // The bytes of the two archives, not their paths: the folder they were built in is gone by the
  // time these are used.
  std::string patch, lib;
};

// The initialiser runs on the first call and later calls share its result, so the compiler is
// started once per test process. It finds javac, jar and later java by name, so a JDK has to be on
// the search path.
const Jars& jars() {
  static const Jars built = [] {
    // The process id keeps test processes that run side by side out of each other's build folder.
    fs::path dir = fs::temp_directory_path() / ("forge-jars-" + std::to_string(::getpid()));
    // The classes go to two separate folders, so that neither archive picks up the other's class.
    // Patch then runs only if both JARs are on its classpath.
    fs::create_directories(dir / "p");
    fs::create_directories(dir / "l");
    spit(dir / "src/Lib.java", "public class Lib { public static String text() { return \"patched\"; } }\n");
    spit(dir / "src/Patch.java",
         "import java.nio.file.*;\n"
         "public class Patch { public static void main(String[] a) throws Exception {\n"
         "  System.out.println(\"args \" + String.join(\" \", a));\n"
         "  Path p = Paths.get(a[a.length - 1]); Files.createDirectories(p.getParent());\n"
         "  Files.writeString(p, Lib.text()); } }\n");
    // The main class is read from this manifest, because processors are started with -classpath
    // and a class name, not with -jar. The line break at the end is needed: a manifest's last line
    // may be ignored without one.
    spit(dir / "manifest.txt", "Main-Class: Patch\n");
    // A failing command is reported through EXPECT, which does not stop the build, so the later
    // commands still run and may add failures of their own. The first failure reported is the one
    // to look at.
    auto run = [](std::vector<std::string> args) {
      platform::process::Command c;
      c.program = args[0];
      c.args.assign(args.begin() + 1, args.end());
      auto r = platform::process::run(c);
      EXPECT_TRUE(r && r->status.success()) << args[0] << (r ? r->err : "");
    };
    // Lib has to be compiled first, since Patch is compiled against its class file.
    run({"javac", "-d", (dir / "l").string(), (dir / "src/Lib.java").string()});
    run({"javac", "-cp", (dir / "l").string(), "-d", (dir / "p").string(), (dir / "src/Patch.java").string()});
    run({"jar", "cf", (dir / "lib.jar").string(), "-C", (dir / "l").string(), "."});
    run({"jar", "cfm", (dir / "patch.jar").string(), (dir / "manifest.txt").string(), "-C", (dir / "p").string(), "."});
    // Both archives are read into memory before the folder is removed.
    Jars j{slurp(dir / "patch.jar"), slurp(dir / "lib.jar")};
    fs::remove_all(dir);
    return j;
  }();
  return built;
}

struct Events {
  std::vector<std::string> log;
};

// The fixture gives each test its own folder, servers and sources. The loader gets its addresses
// and its sleep function through sources, so changing sources between two calls of install()
// changes what the next loader sees.
class ForgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests apart, both within one process and across
    // several. The folder is removed before it is made, in case an earlier run that ended early
    // left one with the same name.
    root = fs::temp_directory_path() / ("corvane-forge-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    config.root = root;
    // Two servers cover four addresses: files has the Forge list and promotions, maven has both
    // installer repositories and the game libraries. The path prefixes keep those apart, so an
    // empty maven request log means that no installer, digest, NeoForge list or library was
    // fetched.
    sources.services.forge_files = files.url("/files");
    sources.services.forge_maven = maven.url("/forge/");
    sources.services.neoforge_maven = maven.url("/neo/");
    sources.game_libraries = maven.url("/libs");
    // List retries and downloads share the fixture's sleep function, so a test with repeated 503
    // answers does not depend on the real one.
    sources.retry_sleep = sleep.fn();
    sources.downloads.sleep = sleep.fn();
    // The game's own JAR and version JSON, which install() passes by path. Their short contents
    // are enough because the tests only check that they were copied unchanged.
    spit(root / "versions/1.12.2/1.12.2.jar", "client jar");
    spit(root / "versions/1.12.2/1.12.2.json", "{}");
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path forge_dir() const { return root / "loader" / "forge"; }
  // Takes a path in Maven layout below the libraries folder. The coordinate t:out:2:client, for
  // example, is found at t/out/2/out-2-client.jar.
  fs::path lib(const std::string& rel) const { return forge_dir() / "libraries" / rel; }

  // Runs `task` with a fresh launch channel; the Play log lines of every
  // sender (pumps included), worded as the command layer words them, are
  // collected until the channel ends.
  template <class F>
  auto run(F make, std::vector<std::string>& log) {
    // A channel made for this call alone keeps the events of one install out of the log of the
    // next.
    launcher::LaunchChannel channel(launcher::kLaunchChannelCapacity);
    auto result = block_on(make(channel.sender()));
    log.clear();
    // The loop ends when receive gives nothing, which needs every sender to be gone. The callers
    // take the sender by value and move it on, so none is left here to keep the loop waiting.
    while (auto e = block_on(channel.receive()))
      if (auto line = tarnavel::launch::launch_log_line(*e)) log.push_back(std::move(*line));
    return result;
  }

  // Enters below the loader: no build is chosen and no installer is fetched. The result has three
  // outcomes: true when the JAR was installed from, false when it holds nothing to do this way and
  // the installer has to be run itself, and an error otherwise.
  std::expected<bool, error::LoaderError> install_jar(const fs::path& installer, const std::string& java,
                                                      std::vector<std::string>& log) {
    InstallerJarInput in{.installer = installer,
                         .version_json = forge_dir() / "versions/forge-x/forge-x.json",
                         .patch = PatchContext{.loader_dir = forge_dir(),
                                               .kind = LoaderType::forge,
                                               .java = java,
                                               .installer = installer.string(),
                                               .client_jar = "C.jar",
                                               .game_version = "1.12.2",
                                               .root = root.string()},
                         .config = config,
                         .downloader = sources.downloads};
    // The input is captured by reference, which holds because run() does not return before the
    // task has ended.
    return run([&](launcher::LaunchSender s) { return install_from_installer_jar(in, std::move(s)); }, log);
  }

  // Makes a new loader for each call, so what a second install knows comes from the disk and from
  // sources, not from the loader object of the first. The game version is fixed at 1.12.2 for both
  // loaders; tests that need another build their own request.
  launcher::LoaderResult install(LoaderType type, const std::string& java, std::vector<std::string>& log) {
    auto loader = create_loader(type, sources);
    launcher::LoaderInstallRequest request{"1.12.2", java, (root / "versions/1.12.2/1.12.2.jar").string(),
                                           (root / "versions/1.12.2/1.12.2.json").string()};
    return run([&](launcher::LaunchSender s) { return loader->install(config, request, client(), std::move(s)); }, log);
  }

  platform::http::Client client() { return *net::build_client(30, false, std::nullopt, net::TimeoutMode::total, {}); }

  // The profile is added after the given entries, and a second call with the same name replaces
  // the file.
  fs::path write_installer(const std::string& name, const std::string& profile,
                           std::vector<ziptest::RawEntry> more = {}) {
    more.push_back(ziptest::stored("install_profile.json", profile));
    fs::path p = root / name;
    spit(p, ziptest::build_zip(more));
    return p;
  }

  // Does two things: it serves the body on the maven server and returns the matching library entry
  // for a profile. The digest is passed apart from the body so that a test can declare one that
  // does not fit the bytes served.
  std::string library(const std::string& coordinate, const std::string& rel, const std::string& body,
                      const std::string& digest) {
    maven.route("GET", "/m/" + rel, Reply::text(200, body));
    return R"({"name":")" + coordinate + R"(","downloads":{"artifact":{"url":")" + maven.url("/m/" + rel) +
           R"(","path":")" + rel + R"(","sha1":")" + digest + R"("}}})";
  }

  // Of the three processors the first names no sides and runs for the client; the second is for
  // the server and the third has an empty side list, so both are passed over. In the first,
  // {SIDE}/{SIDE} must become client/client, and {{OUT}} goes through the data entry to the
  // library path of t:out:2:client. The caller chooses the digest declared for patch.jar, while
  // the one for lib.jar fits its bytes.
  std::string processor_profile(const std::string& patch_sha1) {
    return R"({"version":"forge-x","processors":[)"
           R"({"jar":"t:patch:2","classpath":["t:lib:2"],"args":["{SIDE}/{SIDE}","{{OUT}}"]},)"
           R"({"jar":"t:patch:2","classpath":[],"args":["x"],"sides":["server"]},)"
           R"({"jar":"t:patch:2","classpath":[],"args":["x"],"sides":[]}],)"
           R"("data":{"OUT":{"client":"[t:out:2:client]","server":"s"}},"libraries":[)" +
           library("t:patch:2", "t/patch/2/patch-2.jar", jars().patch, patch_sha1) + "," +
           library("t:lib:2", "t/lib/2/lib-2.jar", jars().lib, sha1(jars().lib)) + "]}";
  }

  fakes::FakeServer files;
  fakes::FakeServer maven;
  // Declared before sources, which holds functions taken from it, so it is destroyed after them.
  platform::runtime::RecordingSleep sleep;
  fs::path root;
  launcher::LauncherConfig config;
  LoaderSources sources;
};

TEST_F(ForgeTest, ProcessorsRunOnTheRealJvm) {
  // Entries below maven/ are unpacked into the libraries folder: maven/g/m.jar becomes
  // libraries/g/m.jar. The bare folder entry must do no harm, and the entry that climbs out with
  // ".." would land beside the libraries folder, where the test checks that nothing was written.
  const fs::path installer = write_installer(
      "i.jar", processor_profile(sha1(jars().patch)),
      {ziptest::stored("version.json", R"({"id":"forge-x"})"), ziptest::stored("maven/", ""),
       ziptest::stored("maven/g/m.jar", "m"), ziptest::stored("maven/../escape.jar", "x")});
  std::vector<std::string> log;
  auto r = install_jar(installer, "java", log);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_TRUE(*r);
  const std::string out = lib("t/out/2/out-2-client.jar").string();
  // The word comes from Lib in the other JAR, so this content shows that the classpath held both
  // archives.
  EXPECT_EQ(slurp(out), "patched");
  EXPECT_EQ(slurp(lib("g/m.jar")), "m");
  EXPECT_FALSE(fs::exists(forge_dir() / "escape.jar"));
  // The version JSON is the installer's version.json, byte for byte.
  EXPECT_EQ(slurp(forge_dir() / "versions/forge-x/forge-x.json"), R"({"id":"forge-x"})");
  // Only the client processor ran, once, with its resolved arguments.
  EXPECT_EQ(std::count(log.begin(), log.end(), "[patcher] Running: t:patch:2"), 1) << ::testing::PrintToString(log);
  // Patch prints its arguments joined by spaces, and its output reaches the log as a plain line.
  // That makes this line the view from inside the process of what the placeholders were turned
  // into.
  EXPECT_NE(std::find(log.begin(), log.end(), "args client/client " + out), log.end()) << ::testing::PrintToString(log);

  // The outputs are there: nothing runs again.
  r = install_jar(installer, "java", log);
  ASSERT_TRUE(r) << r.error().display();
  // The whole log is compared, so this one line also shows that no processor was started.
  EXPECT_EQ(log, std::vector<std::string>{"[patcher] Already patched, skipping"});
}

TEST_F(ForgeTest, ProcessorArgvClasspathAndFailures) {
  const fs::path argv = root / "argv";
  const fs::path installer = write_installer("i.jar", processor_profile(sha1(jars().patch)),
                                             {ziptest::stored("version.json", "{}")});
  const fs::path V = forge_dir() / "versions/forge-x/forge-x.json";
  std::vector<std::string> log;

  // The script writes each argument on a line of its own and then fails, so the command line can
  // be checked exactly without a JVM.
  auto failed = install_jar(
      installer, script(root / "j1", "printf '%s\\n' \"$@\" > " + argv.string() + "\nexit 1\n").string(), log);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "forge processor 't:patch:2' failed with exit code Some(1)");
  // The version JSON must not be there after a failure, because its presence is part of what marks
  // a build as installed.
  EXPECT_FALSE(fs::exists(V));
  // The processor's own JAR comes first on the classpath, followed by the entries it lists, joined
  // with a colon. The main class from the manifest and the resolved arguments come after it.
  EXPECT_EQ(slurp(argv), "-classpath\n" + lib("t/patch/2/patch-2.jar").string() + ":" +
                             lib("t/lib/2/lib-2.jar").string() + "\nPatch\nclient/client\n" +
                             lib("t/out/2/out-2-client.jar").string() + "\n");

  // A process ended by a signal has no exit code, so the message says None where an ordinary
  // failure gives Some with its number.
  auto killed = install_jar(installer, script(root / "j2", "kill -9 $$\n").string(), log);
  ASSERT_FALSE(killed);
  EXPECT_EQ(killed.error().display(), "forge processor 't:patch:2' failed with exit code None");
  EXPECT_FALSE(fs::exists(V));

  // Output that is not UTF-8, then 10 MB more: read to its end.
  auto loud = install_jar(
      installer,
      script(root / "j3", "printf 'bad \\377\\n'\nhead -c 10000000 /dev/zero | tr '\\0' 'a'\necho\necho last\nexit 3\n")
          .string(),
      log);
  ASSERT_FALSE(loud);
  // The script prints this after the long line and before it exits, so finding it at the end means
  // that the output was read to its end even though the process failed.
  EXPECT_EQ(log.back(), "last");
  // The byte 0xFF cannot occur in UTF-8. It is replaced by U+FFFD, whose three bytes are EF BF BD,
  // and the rest of the line is kept.
  EXPECT_NE(std::find(log.begin(), log.end(), "bad \xEF\xBF\xBD"), log.end());
}

// The processors have run only when every output is a sound file: there,
// a regular file once links are followed, not empty, and matching the
// digest the processor's outputs map declares.
TEST_F(ForgeTest, PatchedOnlyWhenEveryOutputIsSound) {
  const std::string made = "made by the processor";
  // Values in square brackets name library files and count as outputs: here OUT and EXTRA. OUT
  // also has a digest, given as a quoted literal through OUT_SHA, while EXTRA has none and is
  // judged by being there and not empty. MAPPINGS is a path inside the installer; nothing creates
  // it here, so the sound rows would fail if it were counted.
  auto value = platform::json::parse(
      R"({"data":{"OUT":{"client":"[t:out:2]","server":"-"},"OUT_SHA":{"client":"')" + sha1(made) +
      R"('","server":"-"},"EXTRA":{"client":"[t:extra:2]","server":"-"},"MAPPINGS":{"client":"/data/m.txt","server":"-"}},)"
      R"("processors":[{"jar":"t:patch:2","classpath":[],"args":["{MAPPINGS}","{OUT}","{EXTRA}"],)"
      R"("outputs":{"{OUT}":"{OUT_SHA}"}}]})");
  ASSERT_TRUE(value);
  auto profile = deserialize_forge_profile_from_value(*value);
  ASSERT_TRUE(profile) << platform::error_string(profile.error());
  // The outputs map is read into the profile by this separate call, from the same JSON value, so
  // it has to come before the checks that compare digests.
  read_processor_outputs(*value, *profile);
  const fs::path out = lib("t/out/2/out-2.jar"), extra = lib("t/extra/2/extra-2.jar");
  // The rows build on one another: each one starts from the files the row before it left, so they
  // cannot be reordered or run alone.
  struct Row {
    std::string label;
    std::function<void()> arrange;
    bool patched;
  } rows[] = {
      {"both sound",
       [&] {
         spit(out, made);
         spit(extra, "x");
       },
       true},
      {"an output missing", [&] { fs::remove(extra); }, false},
      {"an output empty", [&] { spit(extra, ""); }, false},
      {"an output not matching its digest",
       [&] {
         // Puts back the file that the row before emptied, so that the digest is the one thing
         // wrong. The changed output is a regular file with content, which a check of presence and
         // size alone would accept.
         spit(extra, "x");
         spit(out, made + "!");
       },
       false},
      {"a link leading nowhere",
       [&] {
         // The link itself exists while its target does not, so the check has to look at what the
         // link leads to.
         fs::remove(out);
         fs::create_symlink(root / "nowhere", out);
       },
       false},
      {"a link to a sound file",
       [&] {
         // The old link is removed before the new one is made, since creating a link over an
         // existing name fails. Removing it takes away the link and not its target.
         spit(root / "elsewhere", made);
         fs::remove(out);
         fs::create_symlink(root / "elsewhere", out);
       },
       true},
  };
  for (const Row& row : rows) {
    row.arrange();
    EXPECT_EQ(is_already_patched(forge_dir(), *profile), row.patched) << row.label;
  }
}

// Where each library of a version JSON is fetched from: the artifact's own
// address, else the library's repository, else (no artifact) the game's
// libraries repository; an artifact with an empty address and no repository
// is a file the install makes, with none. NeoForge takes the artifact's.
TEST(ForgeLibraries, DownloadAddresses) {
  // One library for each case, with the case in its name. The doubled slash at the end of the
  // second repository checks that exactly one slash stands between repository and path.
  auto section = parse_forge_version_section(std::string_view(
      R"({"libraries":[)"
      R"({"name":"a:own:1","url":"http://repo/","downloads":{"artifact":{"path":"a/own/1/own-1.jar","url":"http://direct/own.jar"}}},)"
      R"({"name":"a:repo:1","url":"http://repo//","downloads":{"artifact":{"path":"a/repo/1/repo-1.jar","url":""}}},)"
      R"({"name":"a:made:1","downloads":{"artifact":{"path":"a/made/1/made-1.jar","url":""}}},)"
      R"({"name":"a:plain:1"},)"
      R"({"name":"a:plainrepo:1","url":"http://repo/"}]})"));
  ASSERT_TRUE(section) << platform::error_string(section.error());
  // The order is that of the libraries above. For a:plain:1 there is no artifact, so the path is
  // made from the name: a/plain/1/plain-1.jar, appended to the game's libraries address. The empty
  // entry is a:made:1, which has neither an address nor a repository.
  const std::vector<std::string> forge = {"http://direct/own.jar", "http://repo/a/repo/1/repo-1.jar", "",
                                          "http://libs/a/plain/1/plain-1.jar",
                                          "http://repo/a/plainrepo/1/plainrepo-1.jar"};
  // NeoForge keeps all five libraries but derives no address, so a library without an artifact
  // address is listed with an empty one.
  const std::vector<std::string> neoforge = {"http://direct/own.jar", "", "", "", ""};
  // Keeps the order of the items, which lets the result be compared with the list by position.
  // Each item has to be a download, since the result of if_download() is used directly.
  auto urls = [](const std::vector<game::AssetItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.if_download()->url);
    return out;
  };
  EXPECT_EQ(urls(forge_library_downloads("/L", *section, "http://libs/")), forge);
  EXPECT_EQ(urls(neoforge_library_downloads("/L", *section)), neoforge);
}

// Folders and names that hold the placeholders or tokens themselves reach
// the game and the processors as written: each argument is filled once.
TEST(ForgeArguments, PlaceholdersInFolderNamesStayAsWritten) {
  // The folder name holds a JVM placeholder and a processor token. Replacing one placeholder after
  // another over the whole text would also fill in the ones that came with an inserted value.
  const std::string loader_dir = "/g/pack ${version_name} {SIDE}/loader/forge";
  const std::string libraries = loader_dir + "/libraries";
  auto section = parse_forge_version_section(std::string_view(
      R"({"arguments":{"game":[],"jvm":["-DlibraryDirectory=${library_directory}",)"
      R"("${library_directory}/a.jar${classpath_separator}${library_directory}/b.jar","-Dv=${version_name}"]}})"));
  ASSERT_TRUE(section) << platform::error_string(section.error());
  // The version id holds ${library_directory} and the folder holds ${version_name}, so each value
  // would be damaged by the other's replacement if inserted text were scanned again.
  // "-Dv=${version_name}" must end with the id as written, its own placeholder still in it.
  EXPECT_EQ(forge_jvm_arguments(loader_dir, "1.12.2-forge-${library_directory}", *section, ":"),
            (std::vector<std::string>{"-DlibraryDirectory=" + libraries, libraries + "/a.jar:" + libraries + "/b.jar",
                                      "-Dv=1.12.2-forge-${library_directory}"}));

  // The values contain each other's tokens: root holds {SIDE} and {INSTALLER}, the client JAR
  // holds {ROOT} and the installer holds {LIBRARY_DIR}. Whatever order a repeated replacement
  // took, some value would come out changed.
  const PatchContext ctx{.loader_dir = loader_dir,
                         .java = "java",
                         .installer = "/i/{LIBRARY_DIR}.jar",
                         .client_jar = "/g/{ROOT}/c.jar",
                         .game_version = "1.12.2",
                         .root = "/g/{SIDE}{INSTALLER}"};
  // An empty profile has no data entries, so the tokens below are resolved from the context alone.
  const ForgeProfile profile;
  struct Case {
    std::string arg, resolved;
  } cases[] = {
      {"{ROOT}|{MINECRAFT_JAR}|{INSTALLER}|{LIBRARY_DIR}|{SIDE}|{MINECRAFT_VERSION}",
       "/g/{SIDE}{INSTALLER}|/g/{ROOT}/c.jar|/i/{LIBRARY_DIR}.jar|" + libraries + "|client|1.12.2"},
      {"{ROOT}", "/g/{SIDE}{INSTALLER}"},
      {"[g:a:1]", libraries + "/g/a/1/a-1.jar"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_processor_arg(ctx, profile, c.arg), c.resolved) << c.arg;
}

TEST_F(ForgeTest, ProcessorCodeIsVerified) {
  std::vector<std::string> log;
  // A wrong published digest: the download fails.
  const fs::path bad = write_installer("bad.jar", processor_profile(std::string(40, '0')),
                                       {ziptest::stored("version.json", "{}")});
  // The server sends the right JAR; it is the digest in the profile that does not fit it. The
  // install has to fail at the download.
  auto r = install_jar(bad, "java", log);
  ASSERT_FALSE(r);
  // A search backwards from position 0 can match only at the start, so this pins the beginning of
  // the message and leaves the rest of it open. The other prefix checks here work the same way.
  EXPECT_EQ(r.error().display().rfind("IO error: download error: checksum mismatch for ", 0), 0u)
      << r.error().display();

  // A present processor JAR with other bytes is fetched again before it runs.
  spit(lib("t/patch/2/patch-2.jar"), "tampered");
  const fs::path good = write_installer("good.jar", processor_profile(sha1(jars().patch)),
                                        {ziptest::stored("version.json", "{}")});
  // Cleared so that the count below covers the second install alone, as the first one may have
  // asked for the same path.
  maven.clear_log();
  r = install_jar(good, "java", log);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(maven.count("GET", "/m/t/patch/2/patch-2.jar"), 1u);
  EXPECT_EQ(slurp(lib("t/patch/2/patch-2.jar")), jars().patch);
}

TEST_F(ForgeTest, InstallerJarForms) {
  std::vector<std::string> log;
  const fs::path V = forge_dir() / "versions/forge-x/forge-x.json";
  // An empty processor list gives false, which is not an error: there is nothing to run here.
  // Processors need a version.json to go with them, and a profile of the wrong shape or cut short
  // gives the JSON error.
  struct Row {
    std::string profile;
    std::vector<ziptest::RawEntry> entries;
    std::string result;
  } rows[] = {
      {R"({"processors":[]})", {}, "false"},
      {R"({"processors":[{"jar":"a:b:1","classpath":[],"args":[]}]})",
       {},
       "loader API error: version.json not found in installer JAR"},
      {R"({"version":5})", {}, "JSON error: invalid type: integer `5`, expected struct ForgeVersionSection"},
      {"[", {}, "JSON error: EOF while parsing a list at line 1 column 1"},
  };
  for (auto& row : rows) {
    auto r = install_jar(write_installer("f.jar", row.profile, row.entries), "java", log);
    EXPECT_EQ(r ? (*r ? "true" : "false") : r.error().display(), row.result) << row.profile;
    // Besides checking the row, this keeps the later ones meaningful: the missing version.json is
    // an error only while no version JSON is on disk.
    EXPECT_FALSE(fs::exists(V));
  }
  spit(root / "nozip.jar", "not a zip");
  auto r = install_jar(root / "nozip.jar", "java", log);
  EXPECT_EQ(r.error().display().rfind("archive error: ", 0), 0u) << r.error().display();
  // A readable archive without a profile has a message of its own, unlike a file that is not an
  // archive.
  spit(root / "empty.jar", ziptest::build_zip({ziptest::stored("a", "b")}));
  EXPECT_EQ(install_jar(root / "empty.jar", "java", log).error().display(),
            "install_profile.json not found in installer JAR");

  // The old form: the universal JAR, then the version JSON; again: the JAR once.
  const fs::path old = write_installer(
      "old.jar",
      R"({"install":{"path":"net.minecraftforge:forge:1.7.10-1","filePath":"universal.jar"},)"
      R"("versionInfo":{"id":"forge-x","Zed":{"b":1,"a":2}}})",
      {ziptest::stored("universal.jar", "U")});
  r = install_jar(old, "java", log);
  ASSERT_TRUE(r && *r);
  // The entry named by filePath is stored under the path made from the coordinate, so
  // universal.jar becomes forge-1.7.10-1.jar in the libraries folder.
  EXPECT_EQ(log, (std::vector<std::string>{"[patcher] Old-format Forge: extracted forge-1.7.10-1.jar",
                                           "[patcher] Old-format Forge: wrote version JSON"}));
  EXPECT_EQ(slurp(lib("net/minecraftforge/forge/1.7.10-1/forge-1.7.10-1.jar")), "U");
  // The old form writes the version JSON anew instead of copying it: the known fields come first,
  // with null for those not given, then the remaining ones. Nested keys come out sorted, which is
  // why "a" stands before "b" although the profile has them the other way round.
  EXPECT_EQ(slurp(V),
            "{\n  \"id\": \"forge-x\",\n  \"libraries\": null,\n  \"mainClass\": null,\n"
            "  \"minecraftArguments\": null,\n  \"arguments\": null,\n  \"Zed\": {\n    \"a\": 2,\n"
            "    \"b\": 1\n  }\n}");
  // The version JSON is written on each run, while the JAR is left alone once it is there.
  r = install_jar(old, "java", log);
  EXPECT_EQ(log, std::vector<std::string>{"[patcher] Old-format Forge: wrote version JSON"});

  // With V present the processor form does not read "version.json".
  r = install_jar(write_installer("p.jar", R"({"processors":[{"jar":"a:b:1","classpath":[],"args":[]}]})"), "java",
                  log);
  // The version JSON here is the one the old form wrote above. Without it, the same kind of
  // installer gives the version.json error from the table, so this step has to come last.
  ASSERT_TRUE(r) << r.error().display();
}

// Whether the stand-in installer lists a file without a download address
// (as a processor's output is listed) and whether it makes it.
enum class Made { none, listed, listed_and_made };

// Adds what a whole install needs: the Forge list, the promotions, and an installer whose profile
// has a version but no processors, so the install goes on to run the installer itself. Tests
// replace a route by setting the same path again.
class ForgeFlowTest : public ForgeTest {
 protected:
  // The base set-up has to run first, because it makes the folder and sets the addresses in
  // sources.
  void SetUp() override {
    ForgeTest::SetUp();
    files.route("GET", "/files/net/minecraftforge/forge/maven-metadata.json", files_list());
    files.route("GET", "/files/net/minecraftforge/forge/promotions_slim.json", Reply::text(200, promotions_doc()));
    serve_installer("/forge/net/minecraftforge/forge/" + build + "/forge-" + build + "-installer.jar",
                    R"({"version":"forge-x"})");
  }

  // Game version 1.19 is present with no builds, which gives a different error from a version that
  // is not in the list at all.
  static Reply files_list() {
    return Reply::text(200, R"({"1.12.2":["1.12.2-14.23.5.2859","1.12.2-14.23.5.2860-1.12.2"],"1.19":[]})");
  }
  static std::string promotions_doc() { return R"({"homepage":"h","promos":{"1.12.2-recommended":"14.23.5.2860"}})"; }

  // Serves the installer together with its digest and keeps the bytes for comparing with the
  // cached copy. The digest document has a file name after the hash, so a reader has to take the
  // hash alone.
  void serve_installer(const std::string& path, const std::string& profile) {
    installer_bytes = ziptest::build_zip({ziptest::stored("install_profile.json", profile)});
    maven.route("GET", path, Reply::text(200, installer_bytes));
    maven.route("GET", path + ".sha1", Reply::text(200, sha1(installer_bytes) + "  file\n"));
  }

  // A stand-in for the installer's own run: records its argv, prints a CR LF
  // line, writes the version JSON (unless told not to), exits with `code`.
  // A processor started with it ("-classpath" first) fails with code 1.
  std::string fake_java(bool write_version = true, int code = 0, Made made = Made::none) {
    // The check for -classpath comes before argv is written, so argv on disk means that the
    // installer itself ran. Each call overwrites the same script, so the latest call decides what
    // java does, even for a path returned earlier. In the script, $4 is the loader folder: the
    // arguments are -jar, the installer, --installClient and that folder.
    std::string body =
        "[ \"$1\" = -classpath ] && exit 1\n"
        "printf '%s\\n' \"$@\" > " +
        (root / "argv").string() + "\nprintf 'hello\\r\\n'\n";
    // With either listed value, the version JSON names a library whose address is empty, which
    // marks it as a file the install has to make.
    const std::string made_library =
        made == Made::none
            ? ""
            : R"(,{"name":"x:client:1","downloads":{"artifact":{"path":"x/client/1/client-1.jar","url":""}}})";
    if (made == Made::listed_and_made)
      body += "mkdir -p \"$4/libraries/x/client/1\"\necho made > \"$4/libraries/x/client/1/client-1.jar\"\n";
    // The libraries it lists without an artifact are what it ships: it puts
    // them in place.
    if (write_version)
      body +=
          "mkdir -p \"$4/libraries/a/b/1\" \"$4/libraries/c/d/1\" \"$4/versions/forge-x\"\n"
          "echo a > \"$4/libraries/a/b/1/b-1.jar\"\necho c > \"$4/libraries/c/d/1/d-1.jar\"\n"
          "echo '{\"id\":\"forge-x\",\"mainClass\":\"M\",\"minecraftArguments\":\" --a  b \","
          "\"arguments\":{\"jvm\":[\"-Dp=${library_directory}${classpath_separator}${version_name}\",{}]},"
          "\"libraries\":[{\"name\":\"a:b:1\"},{\"name\":\"c:d:1\",\"clientreq\":false}" +
          made_library + "]}' > \"$4/versions/forge-x/forge-x.json\"\n";
    // The exit comes after the files are written, so a run with a non-zero code leaves a complete
    // version JSON behind for the install to deal with.
    return script(root / "java", body + "exit " + std::to_string(code) + "\n").string();
  }

  // The listed name, suffix included. It is used as written in the installer's path and file name,
  // and as an exact version in config.
  const std::string build = "1.12.2-14.23.5.2860-1.12.2";
  std::string installer_bytes;
};

TEST_F(ForgeFlowTest, RecommendedBuildThroughTheInstallerRun) {
  std::vector<std::string> log;
  config.loader_version = "recommended";
  const std::string java = fake_java();
  auto r = install(LoaderType::forge, java, log);
  ASSERT_TRUE(r) << r.error().display();
  const fs::path P = forge_dir() / "installer" / ("forge-" + build + "-installer.jar");
  // The script ends its line with CR LF, and the log has it without the CR.
  EXPECT_EQ(log, (std::vector<std::string>{"Running Forge installer: " + P.string(), "hello"}));
  // The exact command line of the installer run. The folder is the last argument and is where the
  // script puts its files.
  EXPECT_EQ(slurp(root / "argv"), "-jar\n" + P.string() + "\n--installClient\n" + forge_dir().string() + "\n");
  // The script does not make this file, so it is the install that put it there, along with the
  // copies of the game's files checked below.
  EXPECT_EQ(slurp(forge_dir() / "launcher_profiles.json"), "{\"profiles\":{}}\n");
  EXPECT_EQ(slurp(forge_dir() / "versions/1.12.2/1.12.2.jar"), "client jar");
  EXPECT_EQ(slurp(forge_dir() / "versions/1.12.2/1.12.2.json"), "{}");
  EXPECT_EQ(r->version_id, "forge-x");
  EXPECT_EQ(r->main_class, "M");
  // The old argument string has spaces at both ends and two in the middle; splitting it must not
  // give empty arguments.
  EXPECT_EQ(r->extra_game_args, (std::vector<std::string>{"--a", "b"}));
  // The placeholders are filled with the libraries folder, a colon and the version id. The empty
  // object that follows in the list of JVM arguments adds nothing.
  EXPECT_EQ(r->extra_jvm_args, std::vector<std::string>{"-Dp=" + (forge_dir() / "libraries").string() + ":forge-x"});
  // The script's version JSON lists two libraries. Forge leaves out c:d:1, whose clientreq is
  // false.
  ASSERT_EQ(r->libraries.size(), 1u);
  // a:b:1 has neither artifact nor repository, so its path and its address below the game's
  // libraries are both made from its name.
  EXPECT_EQ(*r->libraries[0].if_download(),
            (game::DownloadFile{lib("a/b/1/b-1.jar").string(), "", 0, maven.url("/libs/a/b/1/b-1.jar")}));

  // Installed: nothing runs and nothing is fetched for the installer; the
  // list is still asked for, to choose the build.
  fs::remove(root / "argv");
  files.clear_log();
  maven.clear_log();
  r = install(LoaderType::forge, java, log);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_FALSE(fs::exists(root / "argv"));
  EXPECT_EQ(files.count("GET", "/files/net/minecraftforge/forge/maven-metadata.json"), 1u);
  // Not even the digest is asked for: an installed build is recognised from the files on disk.
  EXPECT_TRUE(maven.requests().empty());

  // A sound installed build needs no installer; one that must be installed
  // again is never installed from a tampered cached installer: that is
  // fetched again before it is used.
  spit(P, "tampered");
  r = install(LoaderType::forge, java, log);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_TRUE(maven.requests().empty());
  // The cached installer is left as it is, because nothing needed to read it.
  EXPECT_EQ(slurp(P), "tampered");
  // Without its version JSON the build no longer counts as installed, so the next install has to
  // go back to the cached installer and finds that it does not fit the digest.
  fs::remove(forge_dir() / "versions/forge-x/forge-x.json");
  maven.clear_log();
  r = install(LoaderType::forge, java, log);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(slurp(P), installer_bytes);
}

TEST_F(ForgeFlowTest, ChoiceAndListFailures) {
  std::vector<std::string> log;
  const std::string java = fake_java();
  const std::string list_url = files.url("/files/net/minecraftforge/forge/maven-metadata.json");
  struct Row {
    std::string game, version;
    std::string error;
  } rows[] = {
      {"1.12.2", "1.12.2-14.23.5.2860",
       "loader version not found: Forge build 1.12.2-14.23.5.2860 not found for 1.12.2. Available: "
       "1.12.2-14.23.5.2859, 1.12.2-14.23.5.2860-1.12.2"},
      {"1.19", "latest", "loader version not found: No Forge builds for 1.19"},
      {"1.7", "latest", "loader version not found: Forge doesn't support Minecraft 1.7"},
  };
  // Missing promotions do not stop the choice: the errors in the rows are about the list alone.
  files.route("GET", "/files/net/minecraftforge/forge/promotions_slim.json", Reply::text(404, "no"));
  for (const Row& row : rows) {
    config.loader_version = row.version;
    auto loader = create_loader(LoaderType::forge, sources);
    // The last two paths lead nowhere. The choice of the build fails before they matter, so they
    // cannot change the error.
    launcher::LoaderInstallRequest request{row.game, java, "c", "v"};
    auto r = run([&](launcher::LaunchSender s) { return loader->install(config, request, client(), std::move(s)); },
                 log);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), row.error);
  }

  config.loader_version = "latest";
  // The server answers 200 here, so the failure comes from decoding the page. It is reported with
  // the address, which tells it apart from a missing list.
  files.route("GET", "/files/net/minecraftforge/forge/maven-metadata.json", Reply::text(200, "<html>"));
  auto bad = install(LoaderType::forge, java, log);
  EXPECT_EQ(bad.error().display().rfind("HTTP error: GET " + list_url + ": failed to parse JSON: ", 0), 0u)
      << bad.error().display();

  files.route("GET", "/files/net/minecraftforge/forge/maven-metadata.json", Reply::text(404, "gone"));
  auto none = install(LoaderType::forge, java, log);
  EXPECT_EQ(none.error().display(),
            "loader API error: Forge version list unavailable: GET " + list_url + ": HTTP 404 Not Found");
  // With a built-in copy the 404 falls back to it.
  sources.builtin_forge_versions = R"({"1.12.2":["1.12.2-14.23.5.2860-1.12.2"]})";
  auto builtin = install(LoaderType::forge, java, log);
  ASSERT_TRUE(builtin) << builtin.error().display();
}

TEST_F(ForgeFlowTest, UnverifiedOrFailedInstallersNeverCount) {
  std::vector<std::string> log;
  config.loader_version = "recommended";
  const std::string path = "/forge/net/minecraftforge/forge/" + build + "/forge-" + build + "-installer.jar";
  maven.route("GET", path + ".sha1", Reply::text(404, "none"));
  auto r = install(LoaderType::forge, fake_java(), log);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "IO error: cannot verify installer " + maven.url(path) + ": GET " +
                                     maven.url(path + ".sha1") + ": HTTP 404 Not Found");
  EXPECT_FALSE(fs::exists(root / "argv"));
  // The digest is asked for first, and without it the installer is not requested at all.
  EXPECT_EQ(maven.count("GET", path), 0u);

  // A digest file redirected to plain http from a public name: refused at
  // once with the rule's sentence, the installer never fetched.
  const std::string away = "http://example-public.invalid/forge-installer.jar.sha1";
  maven.route("GET", path + ".sha1", Reply::redirect(302, away));
  auto moved = install(LoaderType::forge, fake_java(), log);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().display(), "IO error: cannot verify installer " + maven.url(path) + ": GET " +
                                         maven.url(path + ".sha1") + ": redirect to " + away +
                                         " refused: plain http outside this machine and its local network (" +
                                         maven.url(path) + " has no digest)");
  // One request from the 404 run above and one from this run, so neither answer was retried.
  EXPECT_EQ(maven.count("GET", path + ".sha1"), 2u);
  EXPECT_EQ(maven.count("GET", path), 0u);

  // A failing processor, then installer runs: the error names the last
  // failure, and a run that exits non-zero installs nothing, whatever it
  // wrote. A sound run afterwards installs.
  const auto bytes = ziptest::build_zip(
      {ziptest::stored("install_profile.json",
                       R"({"version":"forge-x","processors":[{"jar":"t:patch:2","classpath":[],"args":["{OUT}"]}],)"
                       R"("data":{"OUT":{"client":"[t:out:2]"}},"libraries":[)" +
                           library("t:patch:2", "t/patch/2/patch-2.jar", jars().patch, sha1(jars().patch)) + "]}"),
       ziptest::stored("version.json", "{}")});
  // The installer and its digest are replaced together; with one of them left as it was, the
  // install would stop at the check and not reach the processor.
  maven.route("GET", path, Reply::text(200, bytes));
  maven.route("GET", path + ".sha1", Reply::text(200, sha1(bytes)));
  const fs::path V = forge_dir() / "versions/forge-x/forge-x.json";
  const std::string missing = "loader API error: Forge install finished but no version JSON found at " + V.string();
  // The first run exits with 0 but writes nothing; the second writes its files and exits with 1.
  // Both end without a version JSON, and the text in brackets gathers the failures in the order
  // they happened.
  struct Run {
    bool writes;
    int code;
    std::string error;
  } runs[] = {
      {false, 0, missing + " (forge processor 't:patch:2' failed with exit code Some(1))"},
      {true, 1,
       missing + " (forge processor 't:patch:2' failed with exit code Some(1); installer exited with code Some(1))"},
  };
  for (const Run& run : runs) {
    r = install(LoaderType::forge, fake_java(run.writes, run.code), log);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), run.error);
    // In the second run the script did write this file, so the install must have taken it away
    // again. Left there, it could make the failed build look installed to the next run.
    EXPECT_FALSE(fs::exists(V));
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "[patcher] Manual patch failed (forge processor 't:patch:2' failed with exit code Some(1)); "
                        "falling back to --installClient"),
              log.end())
        << ::testing::PrintToString(log);
  }
  // The processor's output, which the version JSON does not list, is the
  // install's all the same: a sound installer run makes it.
  const std::string sound_java = fake_java(true, 0);
  std::string sound = slurp(sound_java);
  // The commands are put in front of the last "exit 0", since anything after it would not run. The
  // "exit 1" in the script's first line does not match the search.
  sound.insert(sound.rfind("exit 0"),
               "mkdir -p \"$4/libraries/t/out/2\"\necho patched > \"$4/libraries/t/out/2/out-2.jar\"\n");
  spit(sound_java, sound);
  r = install(LoaderType::forge, sound_java, log);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->main_class, "M");
  // The line break shows where the file came from: echo adds one, while the Java processor writes
  // the word without it.
  EXPECT_EQ(slurp(lib("t/out/2/out-2.jar")), "patched\n");
}

TEST_F(ForgeFlowTest, NeoForgeBuildsFromBothArtifacts) {
  std::vector<std::string> log;
  const std::string java = fake_java();
  // The legacy artifact covers 1.20.1: the current metadata is never asked.
  maven.route("GET", "/neo/net/neoforged/forge/maven-metadata.xml",
              Reply::text(200, "<versions><version>1.20.1-47.1.3</version><version>1.20.2-1</version></versions>"));
  auto legacy = ziptest::build_zip({ziptest::stored("install_profile.json", R"({"version":"forge-x"})")});
  const std::string legacy_path = "/neo/net/neoforged/forge/1.20.1-47.1.3/forge-1.20.1-47.1.3-installer.jar";
  maven.route("GET", legacy_path, Reply::text(200, legacy));
  maven.route("GET", legacy_path + ".sha1", Reply::text(200, sha1(legacy)));
  config.loader_version = "latest";
  // The game version differs from the files passed with it. They serve as plain paths here, and
  // their contents are not tied to a version.
  launcher::LoaderInstallRequest request{"1.20.1", java, (root / "versions/1.12.2/1.12.2.jar").string(),
                                         (root / "versions/1.12.2/1.12.2.json").string()};
  auto loader = create_loader(LoaderType::neoforge, sources);
  auto r = run([&](launcher::LaunchSender s) { return loader->install(config, request, client(), std::move(s)); }, log);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->loader_kind, LoaderType::neoforge);
  EXPECT_EQ(maven.count("GET", "/neo/net/neoforged/neoforge/maven-metadata.xml"), 0u);
  EXPECT_EQ(log.front(), "Running NeoForge installer: " +
                             (root / "loader/neoforge/installer/forge-1.20.1-47.1.3-installer.jar").string());
  // NeoForge lists "clientreq" false libraries too, with no derived address.
  ASSERT_EQ(r->libraries.size(), 2u);
  EXPECT_EQ(r->libraries[0].if_download()->url, "");

  // The current artifact: 503 three times, then the list; 21.10 builds left out.
  maven.route_sequence("GET", "/neo/net/neoforged/neoforge/maven-metadata.xml",
                       {Reply::text(503, ""), Reply::text(503, ""), Reply::text(503, ""),
                        Reply::text(200, "<version>21.1.1</version><version>21.10.3</version>")});
  // The request and config are captured by reference, so changing them here is enough to send the
  // same loader after another game version. The legacy document has nothing for 1.21.1, which is
  // what leads on to the current one.
  request.game_version = "1.21.1";
  config.loader_version = "21.10.3";
  r = run([&](launcher::LaunchSender s) { return loader->install(config, request, client(), std::move(s)); }, log);
  ASSERT_FALSE(r);
  // The build asked for is in the document, but 21.10.3 does not begin with "21.1.", so it is not
  // offered for 1.21.1.
  EXPECT_EQ(r.error().display(), "loader version not found: NeoForge build 21.10.3 not found. Available: 21.1.1");
  // Three failed answers and the good one: the last retry still counts.
  EXPECT_EQ(maven.count("GET", "/neo/net/neoforged/neoforge/maven-metadata.xml"), 4u);

  // What each answer of the two documents gives: a document that does not
  // exist lists no builds while the other is read; neither read, or one not
  // being the document, makes the list unavailable, never unknown.
  const std::string legacy_doc = "/neo/net/neoforged/forge/maven-metadata.xml";
  const std::string current = "/neo/net/neoforged/neoforge/maven-metadata.xml";
  const std::string unavailable = "loader API error: NeoForge version list unavailable: ";
  const std::string html = "<!DOCTYPE html><html><body>Maintenance</body></html>";
  const std::string listed = "<version>21.1.1</version>";
  // A 404 answers the question, so with the other document read the game version can be called
  // unsupported. A 503 or a page that is not the metadata leaves it open, and the error then names
  // the address that failed. When both are missing, nothing was read and both addresses are named.
  struct Row {
    std::string label;
    Reply legacy, current;
    std::string version, error;
  } rows[] = {
      {"current missing", Reply::text(200, "<versions></versions>"), Reply::text(404, ""), "21.10.3",
       "loader version not found: NeoForge doesn't support Minecraft 1.21.1"},
      {"legacy missing", Reply::text(404, ""), Reply::text(200, "<versions><version>20.4.1</version></versions>"),
       "21.1.1", "loader version not found: NeoForge doesn't support Minecraft 1.21.1"},
      {"both missing", Reply::text(404, ""), Reply::text(404, ""), "21.1.1",
       unavailable + "GET " + maven.url(legacy_doc) + ": HTTP 404 Not Found; GET " + maven.url(current) +
           ": HTTP 404 Not Found"},
      {"legacy an HTML page", Reply::text(200, html), Reply::text(200, listed), "47.9.1",
       unavailable + "GET " + maven.url(legacy_doc) + ": the answer is not a Maven metadata document"},
      {"current down", Reply::text(200, "<versions></versions>"), Reply::text(503, ""), "21.1.1",
       unavailable + "GET " + maven.url(current) + ": HTTP 503 Service Unavailable (failed after 3 retries)"},
  };
  for (const Row& row : rows) {
    maven.route("GET", legacy_doc, row.legacy);
    maven.route("GET", current, row.current);
    config.loader_version = row.version;
    r = run([&](launcher::LaunchSender s) { return loader->install(config, request, client(), std::move(s)); }, log);
    ASSERT_FALSE(r) << row.label;
    EXPECT_EQ(r.error().display(), row.error) << row.label;
  }
}

TEST_F(ForgeFlowTest, InstalledBuildsLaunchWithoutTheNetwork) {
  std::vector<std::string> log;
  const std::string java = fake_java();
  const std::string forge_installer = "/forge/net/minecraftforge/forge/" + build + "/forge-" + build + "-installer.jar";
  const std::string neo_installer = "/neo/net/neoforged/forge/1.20.1-47.1.3/forge-1.20.1-47.1.3-installer.jar";
  auto neo_bytes = ziptest::build_zip({ziptest::stored("install_profile.json", R"({"version":"forge-x"})")});
  maven.route("GET", "/neo/net/neoforged/forge/maven-metadata.xml",
              Reply::text(200, "<version>1.20.1-47.1.2</version><version>1.20.1-47.1.3</version>"));
  maven.route("GET", neo_installer, Reply::text(200, neo_bytes));
  maven.route("GET", neo_installer + ".sha1", Reply::text(200, sha1(neo_bytes)));
  launcher::LoaderInstallRequest neo_request{"1.20.1", java, (root / "versions/1.12.2/1.12.2.jar").string(),
                                             (root / "versions/1.12.2/1.12.2.json").string()};
  auto neo = create_loader(LoaderType::neoforge, sources);
  // The loader and config are captured by reference: the same loader serves the calls below, and
  // each call uses the version that config holds at that moment.
  auto install_neo = [&] {
    return run([&](launcher::LaunchSender s) { return neo->install(config, neo_request, client(), std::move(s)); },
               log);
  };

  // First installs, online: an exact Forge build, and a legacy NeoForge build
  // asked for by its bare number.
  config.loader_version = build;
  auto r = install(LoaderType::forge, java, log);
  ASSERT_TRUE(r) << r.error().display();
  // The legacy artifact lists its builds with the game version in front, so 47.1.3 has to be
  // completed to 1.20.1-47.1.3 before it is looked up.
  config.loader_version = "47.1.3";
  r = install_neo();
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(maven.count("GET", neo_installer), 1u);
  // A bare number that the legacy artifact does not list is named in full.
  config.loader_version = "47.1.9";
  r = install_neo();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            "loader version not found: NeoForge build 1.20.1-47.1.9 not found. Available: "
            "1.20.1-47.1.2, 1.20.1-47.1.3");

  // Offline: the files host drops every connection and the Maven answers
  // 503. The installed builds launch, and nothing is asked of either.
  for (const char* p : {"/files/net/minecraftforge/forge/maven-metadata.json",
                        "/files/net/minecraftforge/forge/promotions_slim.json"}) {
    Reply down;
    down.drop = true;
    files.route("GET", p, down);
  }
  for (const std::string& p : {forge_installer, forge_installer + ".sha1", neo_installer, neo_installer + ".sha1",
                               std::string("/neo/net/neoforged/forge/maven-metadata.xml")})
    maven.route("GET", p, Reply::text(503, ""));
  files.clear_log();
  maven.clear_log();
  // Removed so that its absence at the end shows that no installer was run while offline.
  fs::remove(root / "argv");
  config.loader_version = build;
  r = install(LoaderType::forge, java, log);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->version_id, "forge-x");
  config.loader_version = "47.1.3";
  r = install_neo();
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->loader_kind, LoaderType::neoforge);
  EXPECT_TRUE(files.requests().empty());
  EXPECT_TRUE(maven.requests().empty());
  // Together with the two empty request logs, this shows that an exact build is launched from the
  // files on disk, for the full Forge name as well as the bare NeoForge number.
  EXPECT_FALSE(fs::exists(root / "argv"));

  // "recommended" still needs the list, and says so when it cannot be had.
  config.loader_version = "recommended";
  r = install(LoaderType::forge, java, log);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display().rfind("loader API error: Forge version list unavailable: GET ", 0), 0u)
      << r.error().display();
}

TEST_F(ForgeFlowTest, BrokenVersionJsonIsInstalledAgain) {
  std::vector<std::string> log;
  const std::string java = fake_java();
  config.loader_version = build;
  auto r = install(LoaderType::forge, java, log);
  ASSERT_TRUE(r) << r.error().display();
  const fs::path V = forge_dir() / "versions/forge-x/forge-x.json";
  const std::string sound = slurp(V);
  // The first 34 characters end inside the third key: {"id":"forge-x","mainClass":"M","m. The id
  // and the main class can still be seen in the text, but it is no longer valid JSON, so the file
  // being there must not be enough.
  spit(V, sound.substr(0, 34));
  fs::remove(root / "argv");
  r = install(LoaderType::forge, java, log);
  ASSERT_TRUE(r) << r.error().display();
  // The script writes argv again when the installer runs, so this shows a real second install and
  // not a repaired file.
  EXPECT_TRUE(fs::exists(root / "argv"));
  EXPECT_EQ(slurp(V), sound);
  EXPECT_EQ(r->main_class, "M");
}

TEST_F(ForgeFlowTest, LostFilesWithoutAnAddressAreInstalledAgain) {
  std::vector<std::string> log;
  const fs::path V = forge_dir() / "versions/forge-x/forge-x.json";
  const fs::path made = lib("x/client/1/client-1.jar");
  const std::string neo_installer = "/neo/net/neoforged/forge/1.12.2-47.1.3/forge-1.12.2-47.1.3-installer.jar";
  auto neo_bytes = ziptest::build_zip({ziptest::stored("install_profile.json", R"({"version":"forge-x"})")});
  maven.route("GET", "/neo/net/neoforged/forge/maven-metadata.xml",
              Reply::text(200, "<version>1.12.2-47.1.3</version>"));
  maven.route("GET", neo_installer, Reply::text(200, neo_bytes));
  maven.route("GET", neo_installer + ".sha1", Reply::text(200, sha1(neo_bytes)));
  const fs::path neo_made = root / "loader/neoforge/libraries/x/client/1/client-1.jar";
  const fs::path neo_V = root / "loader/neoforge/versions/forge-x/forge-x.json";
  // Both loaders go through the same steps. The second row asks for a legacy NeoForge build of
  // 1.12.2, since install() uses that game version, and its files live below the NeoForge folder.
  struct Row {
    LoaderType type;
    std::string version;
    fs::path made, V;
  } rows[] = {{LoaderType::forge, build, made, V}, {LoaderType::neoforge, "1.12.2-47.1.3", neo_made, neo_V}};
  for (const Row& row : rows) {
    const std::string label = launcher::loader_type_name(row.type).data();
    config.loader_version = row.version;
    auto r = install(row.type, fake_java(true, 0, Made::listed_and_made), log);
    ASSERT_TRUE(r) << label << ": " << r.error().display();
    // The file the install made is listed without an address.
    auto listed = std::find_if(r->libraries.begin(), r->libraries.end(),
                               [&](const game::AssetItem& i) { return i.if_download()->path == row.made.string(); });
    // The file has to stay in the list with its empty address: that is how it is known to be
    // something the install makes and no download can replace.
    ASSERT_NE(listed, r->libraries.end()) << label;
    EXPECT_EQ(listed->if_download()->url, "") << label;

    // Lost: the version JSON still decodes, but the build is installed
    // again from the kept installer, which is verified and not fetched.
    fs::remove(row.made);
    fs::remove(root / "argv");
    maven.clear_log();
    r = install(row.type, fake_java(true, 0, Made::listed_and_made), log);
    ASSERT_TRUE(r) << label << ": " << r.error().display();
    EXPECT_TRUE(fs::exists(root / "argv")) << label;
    EXPECT_EQ(slurp(row.made), "made\n") << label;
    // The digest may be asked for again, so the count is of the installer's own path alone.
    EXPECT_EQ(maven.count("GET", row.type == LoaderType::forge
                                     ? "/forge/net/minecraftforge/forge/" + build + "/forge-" + build + "-installer.jar"
                                     : neo_installer),
              0u)
        << label;

    // An installer that exits 0 after writing the version JSON without the
    // file: the error names it, and the version JSON does not stay to mark
    // the build installed.
    fs::remove(row.made);
    // The version JSON from the install before is still there and lists the lost file, so this
    // call installs again. The script now lists the library without making it.
    r = install(row.type, fake_java(true, 0, Made::listed), log);
    ASSERT_FALSE(r) << label;
    EXPECT_EQ(r.error().display(),
              "loader API error: " + std::string(row.type == LoaderType::forge ? "Forge" : "NeoForge") +
                  " install finished but did not create " + row.made.string() + ", which has no download address")
        << label;
    EXPECT_FALSE(fs::exists(row.V)) << label;
    // A failed install must not block the next one: with a sound run, the build installs again.
    r = install(row.type, fake_java(true, 0, Made::listed_and_made), log);
    ASSERT_TRUE(r) << label << ": " << r.error().display();
  }
}

// What a list that cannot be read gives, with and without a build recorded
// in the game directory's game data.
TEST_F(ForgeFlowTest, UnreadableListsAreRetriedAndNeverNotFound) {
  std::vector<std::string> log;
  const std::string java = fake_java();
  const std::string list = "/files/net/minecraftforge/forge/maven-metadata.json";
  const std::string promotions = "/files/net/minecraftforge/forge/promotions_slim.json";
  const std::string legacy = "/neo/net/neoforged/forge/maven-metadata.xml";
  const std::string current = "/neo/net/neoforged/neoforge/maven-metadata.xml";
  const std::string neo_installer = "/neo/net/neoforged/forge/1.12.2-47.1.3/forge-1.12.2-47.1.3-installer.jar";
  auto neo_bytes = ziptest::build_zip({ziptest::stored("install_profile.json", R"({"version":"forge-x"})")});
  maven.route("GET", neo_installer, Reply::text(200, neo_bytes));
  maven.route("GET", neo_installer + ".sha1", Reply::text(200, sha1(neo_bytes)));
  maven.route("GET", current, Reply::text(200, "<version>21.1.1</version>"));
  const std::string legacy_doc = "<version>1.12.2-47.1.3</version>";
  const std::string down = " (failed after 3 retries)";

  // One 503 of each list is retried: the choice is made as if none happened.
  files.route_sequence("GET", list, {Reply::text(503, ""), files_list()});
  files.route_sequence("GET", promotions, {Reply::text(503, ""), Reply::text(200, promotions_doc())});
  maven.route_sequence("GET", legacy, {Reply::text(503, ""), Reply::text(200, legacy_doc)});
  config.loader_version = "recommended";
  auto r = install(LoaderType::forge, java, log);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(files.count("GET", list), 2u);
  EXPECT_EQ(files.count("GET", promotions), 2u);
  config.loader_version = "47.1.3";
  r = install(LoaderType::neoforge, java, log);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(maven.count("GET", legacy), 2u);
  // The legacy document has a build for 1.12.2, so the current one is not needed.
  EXPECT_EQ(maven.count("GET", current), 0u);

  // Down for good, nothing recorded: the lists are said to be unavailable,
  // never that a build or the game version is unknown.
  files.route("GET", list, Reply::text(503, ""));
  files.route("GET", promotions, Reply::text(503, ""));
  maven.route("GET", legacy, Reply::text(503, ""));
  const std::string list_503 = "GET " + files.url(list) + ": HTTP 503 Service Unavailable" + down;
  const std::string legacy_503 = "GET " + maven.url(legacy) + ": HTTP 503 Service Unavailable" + down;
  // The build installed above is still on disk, but no game data names it, so a default choice may
  // not fall back to it. The exact versions in the rows are not installed and need the list too.
  // The messages end with the retries, as nothing was at hand to launch instead.
  struct Row {
    LoaderType type;
    std::string version;
    std::string error;
  } rows[] = {
      {LoaderType::forge, "recommended", "loader API error: Forge version list unavailable: " + list_503},
      {LoaderType::forge, "latest", "loader API error: Forge version list unavailable: " + list_503},
      {LoaderType::forge, "1.12.2-9.9", "loader API error: Forge version list unavailable: " + list_503},
      {LoaderType::neoforge, "latest", "loader API error: NeoForge version list unavailable: " + legacy_503},
      {LoaderType::neoforge, "47.9.1", "loader API error: NeoForge version list unavailable: " + legacy_503},
  };
  for (const Row& row : rows) {
    config.loader_version = row.version;
    r = install(row.type, java, log);
    ASSERT_FALSE(r) << row.version;
    EXPECT_EQ(r.error().display(), row.error) << row.version;
  }

  // With the build recorded in the game data, a default choice launches it
  // and says why; an exact build that is not installed still cannot.
  auto record = [&](LoaderType type) {
    launcher::GameData data;
    data.minecraft_version = "1.12.2";
    data.loader_type = type;
    data.loader_version_id = "forge-x";
    auto saved = block_on(launcher::save_game_data(root, data));
    ASSERT_TRUE(saved);
  };
  record(LoaderType::forge);
  files.clear_log();
  maven.clear_log();
  // This line is logged before the list is known to be down, so it appears even when the list
  // answers and the promotions are what fails.
  auto waiting = [&](const std::string& name, const std::string& url) {
    return "Waiting for the " + name + " version list at " + url +
           "; the installed build forge-x launches if it does not answer";
  };
  // Unlike list_503 above, this has no mention of retries, because a single attempt is made when a
  // recorded build can be launched.
  const std::string list_once = "GET " + files.url(list) + ": HTTP 503 Service Unavailable";
  const std::string legacy_once = "GET " + maven.url(legacy) + ": HTTP 503 Service Unavailable";
  for (const char* version : {"recommended", "latest"}) {
    config.loader_version = version;
    r = install(LoaderType::forge, java, log);
    ASSERT_TRUE(r) << version << ": " << r.error().display();
    EXPECT_EQ(r->version_id, "forge-x");
    EXPECT_EQ(log, (std::vector<std::string>{
                       waiting("Forge", files.url(list)),
                       "Forge version list unavailable (" + list_once + "); launching the installed build forge-x"}));
  }
  EXPECT_TRUE(maven.requests().empty());
  // One request for each of the two choices in the loop.
  EXPECT_EQ(files.count("GET", list), 2u);
  // Only the promotions down: the line names them, not the list.
  files.route("GET", list, files_list());
  // Choosing "recommended" needs the promotions. The list alone would allow a choice, but the
  // recorded build is launched instead of guessing from an incomplete answer.
  config.loader_version = "recommended";
  r = install(LoaderType::forge, java, log);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(log,
            (std::vector<std::string>{waiting("Forge", files.url(list)),
                                      "Forge promotions unavailable (GET " + files.url(promotions) +
                                          ": HTTP 503 Service Unavailable); launching the installed build forge-x"}));
  files.route("GET", list, Reply::text(503, ""));
  // From here on the record is for NeoForge, which the last check of the test relies on.
  record(LoaderType::neoforge);
  maven.clear_log();
  config.loader_version = "latest";
  r = install(LoaderType::neoforge, java, log);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->loader_kind, LoaderType::neoforge);
  EXPECT_EQ(log, (std::vector<std::string>{waiting("NeoForge", maven.url(legacy)),
                                           "NeoForge version list unavailable (" + legacy_once +
                                               "); launching the installed build forge-x"}));
  // With the build at hand, one attempt tells that the host is down, and
  // the current document is not waited for as well.
  EXPECT_EQ(maven.count("GET", legacy), 1u);
  EXPECT_EQ(maven.count("GET", current), 0u);
  // Recorded for another loader or game version: not used.
  config.loader_version = "recommended";
  // The Forge build is still on disk and the list is still down, but the record now names
  // NeoForge, so this has to fail.
  r = install(LoaderType::forge, java, log);
  EXPECT_FALSE(r);
}

TEST(LoaderFactory, EachKindGetsItsInstaller) {
  const LoaderSources sources;
  // The loader made here lives until the end of the full expression, which is long enough for the
  // cast to look at its type.
  EXPECT_TRUE(dynamic_cast<ForgeInstaller*>(create_loader(LoaderType::forge, sources).get()));
  EXPECT_TRUE(dynamic_cast<NeoForgeInstaller*>(create_loader(LoaderType::neoforge, sources).get()));
  for (LoaderType t :
       {LoaderType::forge, LoaderType::neoforge, LoaderType::fabric, LoaderType::legacyfabric, LoaderType::quilt})
    EXPECT_EQ(create_loader(t, sources)->kind(), t);
}

}  // namespace
}  // namespace corvane::loader
