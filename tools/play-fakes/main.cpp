// play-fakes: loopback fakes of the game's download hosts for driving a whole
// Play (preparation, then the start of a real Java process) from a script.
//
//   play-fakes [--big-asset BYTES] [--versions DIR] [--runtime JAVA]
//              ENDPOINTS_FILE CLIENT_JAR
//              LIBRARY_JAR [LOADER_JAR [FORGE_JAR PROCESSOR_JAR
//              [NEOFORGE_INSTALLER [INSTALLER_CLASS]]]]
//
// With --versions, DIR holds version documents shaped like the real ones
// (1.7.10.json, 1.12.2.json, 1.16.5.json, 1.20.4.json) and the logging
// configurations they name (client-1.7.xml, client-1.12.xml): the manifest
// lists those versions too, each document is served with "@BASE@" replaced
// by the fakes' address and "@SHA1:NAME@" and "@SIZE:NAME@" by the digest
// and size of what is served as NAME ("client", "library", "index" or a
// logging file's id), and each logging file is served at /log/<id>. The
// version "fake-1.0" then names client-1.12.xml as its logging
// configuration. The input line "offline" makes the connectivity check drop
// its connection (a Play then finds no network).
// With --big-asset, the asset index holds a third object of BYTES bytes,
// sent slowly (64 KiB every 40 ms) so a preparation can be watched; the
// input line "pause" stops its body where it is until "resume", "full-speed"
// sends it whole at once from then on, and "client-down" makes the client
// jar answer 503 until "client-up".
// With --runtime, the runtime index serves for "jre-8" (the fake version
// names no Java) a runtime of two files: "bin/java", executable, a script
// that runs JAVA, and the plain "lib/fake.properties".
// Serves on 127.0.0.1 (plain HTTP) the connectivity check, a version manifest
// listing the version "fake-1.0", its version document (main class "Hello",
// the given client jar and one library jar, each with its real SHA-1), an
// asset index with two objects, and the two objects. With a loader jar, also
// a Fabric metadata service listing "fake-1.0" and the loader build 0.9.0,
// whose profile (main class "Knot", game arguments "--loaderFlag on") names
// the loader jar as net.example:knot:0.9.0 in a Maven repository that
// publishes its ".sha1", a legacy Fabric service that lists no game version
// (until the input line "legacy-lists") and a Quilt service listing both,
// each with the same profile under its own id. With a Forge jar and a processor jar, also a Forge files host
// whose version list holds the build "fake-1.0-1.0.0", recommended for
// "fake-1.0" by its promotions, and a Forge Maven repository serving, each
// with its ".sha1", that build's installer (made here: an install profile
// with one client processor, the processor jar as a library to download, a
// data file, and a version JSON with main class "ForgeMain", game arguments
// "--forgeFlag on", a JVM argument naming the processor's output and the
// Forge jar as net.minecraftforge:forge:fake-1.0-1.0.0:universal, and two
// files without a download address: the processor's output and a JAR the
// installer ships in its "maven/" folder, with its digest), the processor
// jar as net.example:stamp:1.0 (its outputs map declaring the digest of
// what it makes), a library whose artifact has no address but whose own
// url names this repository, and the Forge jar. The list also holds the
// old-form build "fake-1.0-1.0.2" (an install section and a versionInfo
// with main class "ForgeMain", game arguments "--forgeFlag old", its
// universal JAR the Forge jar carried in the installer), and the build
// "fake-1.0-1.0.1", whose installer's processor is given no input (it
// fails) and which has no program of its own (its run fails too). With a
// NeoForge installer, also a NeoForge Maven repository whose legacy artifact
// lists "fake-1.0-47.1.3" (its first answer is a 503), whose current artifact
// lists no build of "fake-1.0", and which serves that installer with its
// ".sha1". With an installer class, also two Forge builds whose installers
// run it as their program: "fake-1.0-1.0.6" (its processor fails) and
// "fake-1.0-1.0.7" (it lacks the version JSON its profile names); only that
// program makes their files. Writes an endpoints JSON file pointing the hosts at it, prints
// "ready" and serves until standard input closes. The input line
// "forge-down" takes the Forge hosts away: the files host then drops every
// connection and the Forge installer and its ".sha1" answer 503; "neo-down"
// makes the NeoForge metadata answer 503, "neo-silent" makes it take the
// connection and never answer, "fabric-down" makes the Fabric, legacy
// Fabric and Quilt services answer 503, "forge-maven-down" makes the Forge
// installer and its ".sha1" answer 503, "forge-newer" lists and recommends
// a build "fake-1.0-1.0.5" whose installer the Maven lacks, "fabric-newer"
// lists a Fabric loader build 0.9.1 whose library its repository lacks,
// "fabric-changed" changes the Fabric profile of 0.9.0 (game arguments
// "--loaderFlag fixed"). The list also holds "fake-1.0-1.0.4", the build
// "fake-1.0-1.0.0" under that number whose version JSON does not list the
// processor's output. The legacy Fabric profile's id is
// "legacy-fabric-0.9.0-fake-1.0". Each line is echoed once that holds. On exit it prints one "NAME COUNT" line per
// counter.
#include <atomic>
#include <cstdio>
#include <memory>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_server.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/zip/zip_builder.hpp"

namespace {

using fakes::Reply;

int usage() {
  std::fputs(
      "usage: play-fakes [--big-asset BYTES] [--versions DIR] [--runtime JAVA] ENDPOINTS_FILE CLIENT_JAR LIBRARY_JAR "
      "[LOADER_JAR [FORGE_JAR PROCESSOR_JAR [NEOFORGE_INSTALLER [INSTALLER_CLASS]]]]\n",
      stderr);
  return 2;
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return static_cast<bool>(in) || in.eof();
}

std::string sha1(const std::string& bytes) {
  return platform::crypto::digest_hex(platform::crypto::DigestAlgorithm::Sha1, std::string_view(bytes));
}

std::string object_path(const std::string& hash) { return "/res/" + hash.substr(0, 2) + "/" + hash; }

Reply bytes(const std::string& body) {
  Reply r = Reply::text(200, body);
  r.headers = {{"Content-Type", "application/octet-stream"}};
  return r;
}

// Every "@BASE@", "@SHA1:NAME@" and "@SIZE:NAME@" of a document replaced.
std::string fill_document(std::string text, const std::string& base,
                          const std::vector<std::pair<std::string, const std::string*>>& served) {
  auto replace_all = [&text](const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  };
  replace_all("@BASE@", base);
  for (const auto& [name, bytes] : served) {
    replace_all("@SHA1:" + name + "@", sha1(*bytes));
    replace_all("@SIZE:" + name + "@", std::to_string(bytes->size()));
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t big_asset = 0;
  std::string versions_dir;
  std::string runtime_java;
  while (argc >= 3 && (std::string(argv[1]) == "--big-asset" || std::string(argv[1]) == "--versions" ||
                       std::string(argv[1]) == "--runtime")) {
    if (std::string(argv[1]) == "--big-asset")
      big_asset = std::stoull(argv[2]);
    else if (std::string(argv[1]) == "--versions")
      versions_dir = argv[2];
    else
      runtime_java = argv[2];
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
  }
  if (argc != 4 && argc != 5 && argc != 7 && argc != 8 && argc != 9) return usage();
  const std::string path = argv[1];
  std::string client, library, loader, forge, processor, neo_installer, installer_program;
  if (!read_file(argv[2], client) || !read_file(argv[3], library) || (argc >= 5 && !read_file(argv[4], loader)) ||
      (argc >= 7 && (!read_file(argv[5], forge) || !read_file(argv[6], processor))) ||
      (argc >= 8 && !read_file(argv[7], neo_installer)) || (argc == 9 && !read_file(argv[8], installer_program))) {
    std::fprintf(stderr, "play-fakes: cannot read a jar\n");
    return 1;
  }

  fakes::FakeServer server;
  const std::string object_a = "first asset object\n", object_b = "second asset object\n";
  const std::string hash_a = sha1(object_a), hash_b = sha1(object_b);
  std::string object_big;
  for (std::size_t i = 0; i < big_asset; ++i) object_big.push_back(static_cast<char>((i * 131 + i / 4096) & 0xff));
  const std::string hash_big = sha1(object_big);
  const std::string big_entry = big_asset == 0 ? std::string()
                                               : R"(,"fake/big.bin":{"hash":")" + hash_big + R"(","size":)" +
                                                     std::to_string(object_big.size()) + "}";
  const std::string index = R"({"objects":{"fake/one.txt":{"hash":")" + hash_a + R"(","size":)" +
                            std::to_string(object_a.size()) + R"(},"fake/two.txt":{"hash":")" + hash_b +
                            R"(","size":)" + std::to_string(object_b.size()) + "}" + big_entry + "}}";
  const std::string library_path = "org/example/greeting/1.0/greeting-1.0.jar";
  const std::string document =
      R"({"id":"fake-1.0","type":"release","mainClass":"Hello",)"
      R"("minecraftArguments":"--username ${auth_player_name} --version ${version_name} --accessToken ${auth_access_token} --userType ${user_type}",)"
      R"("assets":"fake","assetIndex":{"id":"fake","sha1":")" +
      sha1(index) + R"(","size":)" + std::to_string(index.size()) + R"(,"totalSize":)" +
      std::to_string(object_a.size() + object_b.size() + object_big.size()) + R"(,"url":")" +
      server.url("/indexes/fake.json") +
      R"("},)"
      R"("downloads":{"client":{"sha1":")" +
      sha1(client) + R"(","size":)" + std::to_string(client.size()) + R"(,"url":")" +
      server.url("/client/fake-1.0.jar") +
      R"("}},)"
      R"("libraries":[{"name":"org.example:greeting:1.0","downloads":{"artifact":{"path":")" +
      library_path + R"(","sha1":")" + sha1(library) + R"(","size":)" + std::to_string(library.size()) + R"(,"url":")" +
      server.url("/lib/" + library_path) + R"("}}}]})";
  // The real-shaped versions and their logging configurations.
  const std::vector<std::string> real_ids = {"1.7.10", "1.12.2", "1.16.5", "1.20.4"};
  const std::vector<std::string> log_ids = {"client-1.7.xml", "client-1.12.xml"};
  std::vector<std::pair<std::string, std::string>> real_documents, log_files;
  std::string document_text = document;
  if (!versions_dir.empty()) {
    for (const std::string& id : log_ids) {
      std::string content;
      if (!read_file(versions_dir + "/" + id, content)) {
        std::fprintf(stderr, "play-fakes: cannot read %s/%s\n", versions_dir.c_str(), id.c_str());
        return 1;
      }
      log_files.emplace_back(id, std::move(content));
    }
    std::vector<std::pair<std::string, const std::string*>> served = {
        {"client", &client}, {"library", &library}, {"index", &index}};
    for (const auto& [id, content] : log_files) served.emplace_back(id, &content);
    for (const std::string& id : real_ids) {
      std::string text;
      if (!read_file(versions_dir + "/" + id + ".json", text)) {
        std::fprintf(stderr, "play-fakes: cannot read %s/%s.json\n", versions_dir.c_str(), id.c_str());
        return 1;
      }
      real_documents.emplace_back(id, fill_document(std::move(text), server.base(), served));
    }
    // The fake version names its logging configuration as the real ones do.
    document_text.insert(document_text.size() - 1,
                         fill_document(R"(,"logging":{"client":{"argument":"-Dlog4j.configurationFile=${path}",)"
                                       R"("file":{"id":"client-1.12.xml","sha1":"@SHA1:client-1.12.xml@",)"
                                       R"("size":@SIZE:client-1.12.xml@,"url":"@BASE@/log/client-1.12.xml"},)"
                                       R"("type":"log4j2-xml"}})",
                                       server.base(), served));
  }
  std::string manifest = R"({"latest":{"release":"fake-1.0","snapshot":"fake-1.0"},"versions":[)"
                         R"({"id":"fake-1.0","type":"release","url":")" +
                         server.url("/v1/fake-1.0.json") + R"(","time":"t","releaseTime":"t"})";
  for (const auto& [id, text] : real_documents)
    manifest += R"(,{"id":")" + id + R"(","type":"release","url":")" + server.url("/v1/" + id + ".json") +
                R"(","time":"t","releaseTime":"t"})";
  manifest += "]}";

  server.route("GET", "/generate_204", Reply::text(204, ""));
  server.route("GET", "/mc/manifest.json", Reply::text(200, manifest));
  server.route("GET", "/v1/fake-1.0.json", Reply::text(200, document_text));
  for (const auto& [id, text] : real_documents) server.route("GET", "/v1/" + id + ".json", Reply::text(200, text));
  for (const auto& [id, content] : log_files) server.route("GET", "/log/" + id, bytes(content));
  server.route("GET", "/indexes/fake.json", Reply::text(200, index));
  server.route("GET", object_path(hash_a), bytes(object_a));
  server.route("GET", object_path(hash_b), bytes(object_b));
  server.route("GET", "/client/fake-1.0.jar", bytes(client));
  auto paused = std::make_shared<std::atomic<bool>>(false);
  if (big_asset > 0) {
    Reply slow = bytes(object_big);
    slow.drip_bytes = 64 * 1024;
    slow.drip_interval = std::chrono::milliseconds(40);
    slow.paused = paused;
    server.route("GET", object_path(hash_big), slow);
  }
  server.route("GET", "/lib/" + library_path, bytes(library));
  const std::string runtime_script = "#!/bin/sh\nexec '" + runtime_java + "' \"$@\"\n";
  const std::string runtime_properties = "fake runtime\n";
  if (!runtime_java.empty()) {
    auto file = [&](const std::string& at, const std::string& body, bool executable) {
      return R"({"type":"file","executable":)" + std::string(executable ? "true" : "false") +
             R"(,"downloads":{"raw":{"url":")" + server.url(at) + R"(","sha1":")" + sha1(body) + R"(","size":)" +
             std::to_string(body.size()) + "}}}";
    };
    server.route("GET", "/runtimes.json",
                 Reply::text(200, R"({"linux":{"jre-8":[{"manifest":{"url":")" + server.url("/runtime/manifest.json") +
                                      R"("}}]}})"));
    server.route("GET", "/runtime/manifest.json",
                 Reply::text(200, R"({"files":{"bin":{"type":"directory"},"bin/java":)" +
                                      file("/runtime/java", runtime_script, true) + R"(,"lib/fake.properties":)" +
                                      file("/runtime/fake.properties", runtime_properties, false) + "}}"));
    server.route("GET", "/runtime/java", bytes(runtime_script));
    server.route("GET", "/runtime/fake.properties", bytes(runtime_properties));
  }

  const std::string knot_path = "/maven/net/example/knot/0.9.0/knot-0.9.0.jar";
  const std::string profile_path = "/fabric/v2/versions/loader/fake-1.0/0.9.0/profile/json";
  const std::string legacy_profile_path = "/legacy/v2/versions/loader/fake-1.0/0.9.0/profile/json";
  const std::string quilt_profile_path = "/quilt/v3/versions/loader/fake-1.0/0.9.0/profile/json";
  // The three services' profiles differ in their id only.
  auto fabric_profile = [&](const std::string& id, const std::string& flag = "on",
                            const std::string& knot = "net.example:knot:0.9.0") {
    return R"({"id":")" + id + R"(","inheritsFrom":"fake-1.0","mainClass":"Knot","minecraftArguments":"--loaderFlag )" +
           flag +
           R"(",)"
           R"("libraries":[{"name":")" +
           knot + R"(","url":")" + server.url("/maven/") + R"("}]})";
  };
  if (argc >= 5) {
    server.route("GET", "/fabric/v2/versions",
                 Reply::text(200, R"({"game":[{"version":"fake-1.0","stable":true}],)"
                                  R"("loader":[{"version":"0.9.0","stable":true}]})"));
    server.route("GET", profile_path, Reply::text(200, fabric_profile("fabric-loader-0.9.0-fake-1.0")));
    server.route("GET", knot_path, bytes(loader));
    server.route("GET", knot_path + ".sha1", Reply::text(200, sha1(loader)));
    server.route("GET", "/legacy/v2/versions",
                 Reply::text(200, R"({"game":[],"loader":[{"version":"0.9.0","stable":true}]})"));
    // The legacy service's ids have a form of their own.
    server.route("GET", legacy_profile_path, Reply::text(200, fabric_profile("legacy-fabric-0.9.0-fake-1.0")));
    server.route("GET", "/quilt/v3/versions",
                 Reply::text(200, R"({"game":[{"version":"fake-1.0","stable":true}],)"
                                  R"("loader":[{"version":"0.9.0"}]})"));
    server.route("GET", quilt_profile_path, Reply::text(200, fabric_profile("quilt-loader-0.9.0-fake-1.0")));
  }

  const std::string forge_list = "/forgefiles/net/minecraftforge/forge/maven-metadata.json";
  const std::string forge_promotions = "/forgefiles/net/minecraftforge/forge/promotions_slim.json";
  const std::string build_dir = "/forgemaven/net/minecraftforge/forge/fake-1.0-1.0.0/";
  const std::string installer_path = build_dir + "forge-fake-1.0-1.0.0-installer.jar";
  const std::string universal_path = build_dir + "forge-fake-1.0-1.0.0-universal.jar";
  const std::string stamp_path = "/forgemaven/net/example/stamp/1.0/stamp-1.0.jar";
  const std::string own_repo_path = "/forgemaven/net/example/ownrepo/1.0/ownrepo-1.0.jar";
  const std::string old_dir = "/forgemaven/net/minecraftforge/forge/fake-1.0-1.0.2/";
  const std::string old_path = old_dir + "forge-fake-1.0-1.0.2-installer.jar";
  const std::string failing_dir = "/forgemaven/net/minecraftforge/forge/fake-1.0-1.0.1/";
  const std::string failing_path = failing_dir + "forge-fake-1.0-1.0.1-installer.jar";
  if (argc >= 7) {
    server.route(
        "GET", forge_list,
        Reply::text(200, R"({"fake-1.0":["fake-1.0-1.0.0","fake-1.0-1.0.1","fake-1.0-1.0.2","fake-1.0-1.0.4"]})"));
    server.route("GET", forge_promotions, Reply::text(200, R"({"promos":{"fake-1.0-recommended":"1.0.0"}})"));
    // The processor copies the data file to the output the version JSON's
    // JVM argument names, where the loader's main class reads it; its
    // outputs map declares the digest of what it makes.
    const std::string patched_text = "mapped by the installer for fake-1.0";
    const std::string profile =
        R"({"profile":"forge","version":"fake-1.0-forge-1.0.0","minecraft":"fake-1.0",)"
        R"("json":"/version.json","path":"net.minecraftforge:forge:fake-1.0-1.0.0",)"
        R"("data":{"MAPPINGS":{"client":"/data/mappings.txt","server":"/data/mappings.txt"},)"
        R"("PATCHED":{"client":"[net.minecraftforge:patched:fake-1.0@txt]","server":"[net.minecraftforge:patched:fake-1.0@txt]"},)"
        R"("PATCHED_SHA":{"client":"')" +
        sha1(patched_text) +
        R"('","server":"''"}},)"
        R"("processors":[{"jar":"net.example:stamp:1.0","classpath":[],)"
        R"("args":["--input","{MAPPINGS}","--output","{PATCHED}","--game","{MINECRAFT_VERSION}"],)"
        R"("outputs":{"{PATCHED}":"{PATCHED_SHA}"}}],)"
        R"("libraries":[{"name":"net.example:stamp:1.0","downloads":{"artifact":{)"
        R"("path":"net/example/stamp/1.0/stamp-1.0.jar","sha1":")" +
        sha1(processor) + R"(","size":)" + std::to_string(processor.size()) + R"(,"url":")" + server.url(stamp_path) +
        R"("}}}]})";
    const std::string version =
        R"({"id":"fake-1.0-forge-1.0.0","inheritsFrom":"fake-1.0","type":"release","mainClass":"ForgeMain",)"
        R"("arguments":{"game":["--forgeFlag","on"],)"
        R"("jvm":["-Dforge.patched=${library_directory}/net/minecraftforge/patched/fake-1.0/patched-fake-1.0.txt"]},)"
        R"("libraries":[{"name":"net.minecraftforge:forge:fake-1.0-1.0.0:universal","downloads":{"artifact":{)"
        R"("path":"net/minecraftforge/forge/fake-1.0-1.0.0/forge-fake-1.0-1.0.0-universal.jar","sha1":")" +
        sha1(forge) + R"(","size":)" + std::to_string(forge.size()) + R"(,"url":")" + server.url(universal_path) +
        R"("}}},)"
        R"({"name":"net.minecraftforge:patched:fake-1.0@txt","downloads":{"artifact":{)"
        R"("path":"net/minecraftforge/patched/fake-1.0/patched-fake-1.0.txt","url":""}}},)"
        R"({"name":"net.minecraftforge:forge:fake-1.0-1.0.0:shipped","downloads":{"artifact":{)"
        R"("path":"net/minecraftforge/forge/fake-1.0-1.0.0/forge-fake-1.0-1.0.0-shipped.jar","sha1":")" +
        sha1(library) +
        R"(","url":""}}},)"
        R"({"name":"net.example:ownrepo:1.0","url":")" +
        server.url("/forgemaven/") +
        R"(","downloads":{"artifact":{"path":"net/example/ownrepo/1.0/ownrepo-1.0.jar","url":""}}}]})";
    const std::string installer = ziptest::build_zip(
        {ziptest::deflated("install_profile.json", profile), ziptest::deflated("version.json", version),
         ziptest::stored("data/mappings.txt", "mapped by the installer"),
         ziptest::stored("maven/net/minecraftforge/forge/fake-1.0-1.0.0/forge-fake-1.0-1.0.0-shipped.jar", library)});
    server.route("GET", installer_path, bytes(installer));
    server.route("GET", installer_path + ".sha1", Reply::text(200, sha1(installer)));
    // The build "fake-1.0-1.0.4": the same install, but its version JSON
    // does not list the processor's output (the game finds it through its
    // library folder).
    auto build_104 = [](std::string text) {
      for (std::size_t at = text.find("1.0.0"); at != std::string::npos; at = text.find("1.0.0", at + 5))
        text.replace(at, 5, "1.0.4");
      return text;
    };
    std::string version_104 = build_104(version);
    const std::string listed_patched =
        R"({"name":"net.minecraftforge:patched:fake-1.0@txt","downloads":{"artifact":{)"
        R"("path":"net/minecraftforge/patched/fake-1.0/patched-fake-1.0.txt","url":""}}},)";
    version_104.erase(version_104.find(listed_patched), listed_patched.size());
    const std::string installer_104 = ziptest::build_zip(
        {ziptest::deflated("install_profile.json", build_104(profile)), ziptest::deflated("version.json", version_104),
         ziptest::stored("data/mappings.txt", "mapped by the installer"),
         ziptest::stored("maven/net/minecraftforge/forge/fake-1.0-1.0.4/forge-fake-1.0-1.0.4-shipped.jar", library)});
    server.route("GET", build_104(installer_path), bytes(installer_104));
    server.route("GET", build_104(installer_path) + ".sha1", Reply::text(200, sha1(installer_104)));
    server.route("GET", build_104(universal_path), bytes(forge));
    server.route("GET", build_104(universal_path) + ".sha1", Reply::text(200, sha1(forge)));
    server.route("GET", universal_path, bytes(forge));
    server.route("GET", universal_path + ".sha1", Reply::text(200, sha1(forge)));
    server.route("GET", own_repo_path, bytes(library));
    server.route("GET", own_repo_path + ".sha1", Reply::text(200, sha1(library)));
    // The old form: an install section naming the universal JAR the
    // installer carries, and the version JSON as its versionInfo.
    const std::string old_installer = ziptest::build_zip(
        {ziptest::deflated("install_profile.json",
                           R"({"install":{"version":"fake-1.0-forge-1.0.2","minecraft":"fake-1.0",)"
                           R"("path":"net.minecraftforge:forge:fake-1.0-1.0.2",)"
                           R"("filePath":"forge-fake-1.0-1.0.2-universal.jar"},)"
                           R"("versionInfo":{"id":"fake-1.0-forge-1.0.2","mainClass":"ForgeMain",)"
                           R"("minecraftArguments":"--forgeFlag old",)"
                           R"("libraries":[{"name":"net.minecraftforge:forge:fake-1.0-1.0.2"}]}})"),
         ziptest::stored("forge-fake-1.0-1.0.2-universal.jar", forge)});
    server.route("GET", old_path, bytes(old_installer));
    server.route("GET", old_path + ".sha1", Reply::text(200, sha1(old_installer)));
    server.route("GET", stamp_path, bytes(processor));
    server.route("GET", stamp_path + ".sha1", Reply::text(200, sha1(processor)));
    // The failing build: its processor is given no input, and the
    // installer has no main class for its own run.
    const std::string failing = ziptest::build_zip(
        {ziptest::deflated("install_profile.json",
                           R"({"version":"fake-1.0-forge-1.0.1","processors":[{"jar":"net.example:stamp:1.0",)"
                           R"("classpath":[],"args":["--output","{OUT}"]}],)"
                           R"("data":{"OUT":{"client":"[net.example:out:1.0.1@txt]","server":"-"}},)"
                           R"("libraries":[{"name":"net.example:stamp:1.0",)"
                           R"("downloads":{"artifact":{"path":"net/example/stamp/1.0/stamp-1.0.jar","sha1":")" +
                               sha1(processor) + R"(","url":")" + server.url(stamp_path) + R"("}}}]})"),
         ziptest::deflated("version.json", R"({"id":"fake-1.0-forge-1.0.1","mainClass":"ForgeMain"})")});
    server.route("GET", failing_path, bytes(failing));
    server.route("GET", failing_path + ".sha1", Reply::text(200, sha1(failing)));
  }

  // Two builds whose installers have a program of their own ("ForgeInstaller",
  // copying the entries "install_files.txt" names into the folder it is
  // given): "fake-1.0-1.0.6", whose processor fails, and "fake-1.0-1.0.7",
  // whose profile names a version JSON the installer does not carry. Only
  // the program's run makes the build.
  auto program_build = [&](const std::string& number, bool carries_json) {
    const std::string id = "fake-1.0-forge-" + number;
    const std::string patched_rel = "net/minecraftforge/patched/" + number + "/patched-" + number + ".txt";
    const std::string patched_text = "mapped by the installer for fake-1.0";
    const std::string profile =
        R"({"version":")" + id +
        R"(","minecraft":"fake-1.0","json":"/version.json",)"
        R"("data":{"PATCHED":{"client":"[net.minecraftforge:patched:)" +
        number +
        R"(@txt]","server":"-"},)"
        R"("PATCHED_SHA":{"client":"')" +
        sha1(patched_text) +
        R"('","server":"''"}},)"
        R"("processors":[{"jar":"net.example:stamp:1.0","classpath":[],"args":["--output","{PATCHED}"],)"
        R"("outputs":{"{PATCHED}":"{PATCHED_SHA}"}}],)"
        R"("libraries":[{"name":"net.example:stamp:1.0","downloads":{"artifact":{)"
        R"("path":"net/example/stamp/1.0/stamp-1.0.jar","sha1":")" +
        sha1(processor) + R"(","url":")" + server.url(stamp_path) + R"("}}}]})";
    const std::string version =
        R"({"id":")" + id +
        R"(","inheritsFrom":"fake-1.0","type":"release","mainClass":"ForgeMain",)"
        R"("arguments":{"game":["--forgeFlag","on"],"jvm":["-Dforge.patched=${library_directory}/)" +
        patched_rel +
        R"("]},"libraries":[{"name":"net.minecraftforge:forge:fake-1.0-1.0.0:universal","downloads":{"artifact":{)"
        R"("path":"net/minecraftforge/forge/fake-1.0-1.0.0/forge-fake-1.0-1.0.0-universal.jar","sha1":")" +
        sha1(forge) + R"(","size":)" + std::to_string(forge.size()) + R"(,"url":")" + server.url(universal_path) +
        R"("}}},{"name":"net.minecraftforge:patched:)" + number +
        R"(@txt","downloads":{"artifact":{)"
        R"("path":")" +
        patched_rel + R"(","url":""}}}]})";
    std::vector<ziptest::RawEntry> entries{
        ziptest::stored("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: ForgeInstaller\r\n\r\n"),
        ziptest::stored("ForgeInstaller.class", installer_program),
        ziptest::deflated("install_profile.json", profile),
        ziptest::stored("made/version.json", version),
        ziptest::stored("made/patched.txt", patched_text),
        ziptest::stored("install_files.txt", "made/version.json versions/" + id + "/" + id + ".json\n" +
                                                 "made/patched.txt libraries/" + patched_rel + "\n")};
    if (carries_json) entries.push_back(ziptest::deflated("version.json", version));
    const std::string installer = ziptest::build_zip(entries);
    const std::string at = "/forgemaven/net/minecraftforge/forge/fake-1.0-" + number + "/forge-fake-1.0-" + number +
                           "-installer.jar";
    server.route("GET", at, bytes(installer));
    server.route("GET", at + ".sha1", Reply::text(200, sha1(installer)));
    return at;
  };
  std::string program_installer_106, program_installer_107;
  if (argc == 9) {
    program_installer_106 = program_build("1.0.6", true);
    program_installer_107 = program_build("1.0.7", false);
    server.route("GET", forge_list,
                 Reply::text(200, R"({"fake-1.0":["fake-1.0-1.0.0","fake-1.0-1.0.1","fake-1.0-1.0.2","fake-1.0-1.0.4",)"
                                  R"("fake-1.0-1.0.6","fake-1.0-1.0.7"]})"));
  }

  const std::string neo_legacy = "/neomaven/net/neoforged/forge/maven-metadata.xml";
  const std::string neo_current = "/neomaven/net/neoforged/neoforge/maven-metadata.xml";
  const std::string neo_installer_path =
      "/neomaven/net/neoforged/forge/fake-1.0-47.1.3/forge-fake-1.0-47.1.3-installer.jar";
  if (argc >= 8) {
    server.route_sequence(
        "GET", neo_legacy,
        {Reply::text(503, ""), Reply::text(200,
                                           "<metadata><versioning><versions><version>1.20.1-47.1.3</version>"
                                           "<version>fake-1.0-47.1.3</version></versions></versioning></metadata>")});
    server.route("GET", neo_current, Reply::text(200, "<versions><version>21.1.1</version></versions>"));
    server.route("GET", neo_installer_path, bytes(neo_installer));
    server.route("GET", neo_installer_path + ".sha1", Reply::text(200, sha1(neo_installer)));
  }

  {
    const std::string b = server.base();
    const std::string text =
        "{\n"
        "  \"connectivityCheck\": \"" +
        b +
        "\",\n"
        "  \"versionManifest\": \"" +
        b +
        "/mc/manifest.json\",\n"
        "  \"resources\": \"" +
        b +
        "/res\",\n"
        "  \"libraries\": \"" +
        b +
        "/lib\",\n"
        "  \"runtimeIndex\": \"" +
        b +
        "/runtimes.json\",\n"
        "  \"adoptium\": \"" +
        b +
        "/adoptium\",\n"
        "  \"fabricMeta\": \"" +
        b +
        "/fabric\",\n"
        "  \"legacyFabricMeta\": \"" +
        b +
        "/legacy\",\n"
        "  \"quiltMeta\": \"" +
        b +
        "/quilt\",\n"
        "  \"forgeFiles\": \"" +
        b +
        "/forgefiles\",\n"
        "  \"forgeMaven\": \"" +
        b +
        "/forgemaven/\",\n"
        "  \"neoforgeMaven\": \"" +
        b +
        "/neomaven/\",\n"
        "  \"mavenCentral\": \"" +
        b +
        "/central/\"\n"
        "}\n";
    const std::string tmp = path + ".tmp";
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out || std::rename(tmp.c_str(), path.c_str()) != 0) {
      std::fprintf(stderr, "play-fakes: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  std::fputs("ready\n", stdout);
  std::fflush(stdout);

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "offline") {
      Reply dropped;
      dropped.drop = true;
      server.route("GET", "/generate_204", dropped);
      std::puts("offline");
      std::fflush(stdout);
      continue;
    }
    if (line == "pause" || line == "resume") {
      paused->store(line == "pause");
    } else if (line == "full-speed") {
      if (big_asset > 0) server.route("GET", object_path(hash_big), bytes(object_big));
    } else if (line == "client-down" || line == "client-up") {
      server.route("GET", "/client/fake-1.0.jar", line == "client-down" ? Reply::text(503, "") : bytes(client));
    }
    if (line == "pause" || line == "resume" || line == "full-speed" || line == "client-down" || line == "client-up") {
      std::puts(line.c_str());
      std::fflush(stdout);
      continue;
    }
    if (line == "legacy-lists") {
      server.route("GET", "/legacy/v2/versions",
                   Reply::text(200, R"({"game":[{"version":"fake-1.0","stable":true}],)"
                                    R"("loader":[{"version":"0.9.0","stable":true}]})"));
    } else if (line == "fabric-down") {
      for (const std::string& p : {std::string("/fabric/v2/versions"), profile_path, std::string("/legacy/v2/versions"),
                                   legacy_profile_path, std::string("/quilt/v3/versions"), quilt_profile_path})
        server.route("GET", p, Reply::text(503, ""));
    } else if (line == "neo-silent") {
      // Takes the connection and never answers (within any client's time).
      Reply silent = Reply::text(200, "");
      silent.delay = std::chrono::minutes(10);
      server.route("GET", neo_legacy, silent);
      server.route("GET", neo_current, silent);
    } else if (line == "forge-maven-down") {
      server.route("GET", installer_path, Reply::text(503, ""));
      server.route("GET", installer_path + ".sha1", Reply::text(503, ""));
    } else if (line == "forge-newer") {
      // A newer build, recommended and listed, whose installer the Maven
      // does not have.
      server.route("GET", forge_list, Reply::text(200, R"({"fake-1.0":["fake-1.0-1.0.0","fake-1.0-1.0.5"]})"));
      server.route("GET", forge_promotions, Reply::text(200, R"({"promos":{"fake-1.0-recommended":"1.0.5"}})"));
    } else if (line == "fabric-newer") {
      // A newer loader build whose library its repository does not have.
      server.route(
          "GET", "/fabric/v2/versions",
          Reply::text(200, R"({"game":[{"version":"fake-1.0","stable":true}],)"
                           R"("loader":[{"version":"0.9.1","stable":true},{"version":"0.9.0","stable":true}]})"));
      server.route("GET", "/fabric/v2/versions/loader/fake-1.0/0.9.1/profile/json",
                   Reply::text(200, fabric_profile("fabric-loader-0.9.1-fake-1.0", "on", "net.example:knot:0.9.1")));
    } else if (line == "fabric-changed") {
      // The service fixed the profile of the build 0.9.0.
      server.route("GET", profile_path, Reply::text(200, fabric_profile("fabric-loader-0.9.0-fake-1.0", "fixed")));
    }
    if (line == "legacy-lists" || line == "fabric-down" || line == "neo-silent" || line == "forge-maven-down" ||
        line == "forge-newer" || line == "fabric-newer" || line == "fabric-changed") {
      std::puts(line.c_str());
      std::fflush(stdout);
      continue;
    }
    if (line == "neo-down") {
      server.route("GET", neo_legacy, Reply::text(503, ""));
      server.route("GET", neo_current, Reply::text(503, ""));
      std::puts("neo-down");
      std::fflush(stdout);
      continue;
    }
    if (line != "forge-down") continue;
    Reply dropped;
    dropped.drop = true;
    server.route("GET", forge_list, dropped);
    server.route("GET", forge_promotions, dropped);
    server.route("GET", installer_path, Reply::text(503, ""));
    server.route("GET", installer_path + ".sha1", Reply::text(503, ""));
    std::puts("forge-down");
    std::fflush(stdout);
  }

  std::printf("check %zu\n", server.count("GET", "/generate_204"));
  std::printf("manifest %zu\n", server.count("GET", "/mc/manifest.json"));
  std::size_t documents = server.count("GET", "/v1/fake-1.0.json"), logging = 0;
  for (const auto& [id, text] : real_documents) documents += server.count("GET", "/v1/" + id + ".json");
  for (const auto& [id, content] : log_files) logging += server.count("GET", "/log/" + id);
  std::printf("document %zu\n", documents);
  std::printf("logging %zu\n", logging);
  std::printf("index %zu\n", server.count("GET", "/indexes/fake.json"));
  std::printf("objects %zu\n", server.count("GET", object_path(hash_a)) + server.count("GET", object_path(hash_b)));
  std::printf("client %zu\n", server.count("GET", "/client/fake-1.0.jar"));
  std::printf("library %zu\n", server.count("GET", "/lib/" + library_path));
  std::printf("runtime %zu\n", server.count("GET", "/runtime/java") + server.count("GET", "/runtime/fake.properties"));
  std::printf("versions %zu\n", server.count("GET", "/fabric/v2/versions"));
  std::printf("profile %zu\n", server.count("GET", profile_path));
  std::printf("loader %zu\n", server.count("GET", knot_path));
  std::printf("legacy %zu\n", server.count("GET", "/legacy/v2/versions"));
  std::printf("legacy-profile %zu\n", server.count("GET", legacy_profile_path));
  std::printf("quilt %zu\n", server.count("GET", "/quilt/v3/versions"));
  std::printf("quilt-profile %zu\n", server.count("GET", quilt_profile_path));
  std::printf("forge-ownrepo %zu\n", server.count("GET", own_repo_path));
  std::printf("forge-old-installer %zu\n", server.count("GET", old_path));
  std::printf("forge-list %zu\n", server.count("GET", forge_list));
  std::printf("forge-promotions %zu\n", server.count("GET", forge_promotions));
  std::printf("forge-installer %zu\n", server.count("GET", installer_path));
  std::printf("forge-installer-sha1 %zu\n", server.count("GET", installer_path + ".sha1"));
  std::printf(
      "forge-newer-sha1 %zu\n",
      server.count("GET",
                   "/forgemaven/net/minecraftforge/forge/fake-1.0-1.0.5/forge-fake-1.0-1.0.5-installer.jar.sha1"));
  std::printf("forge-universal %zu\n", server.count("GET", universal_path));
  std::printf("forge-processor %zu\n", server.count("GET", stamp_path));
  std::printf("forge-failing-installer %zu\n", server.count("GET", failing_path));
  std::printf("forge-program-installer %zu\n",
              argc == 9 ? server.count("GET", program_installer_106) + server.count("GET", program_installer_107)
                        : std::size_t{0});
  std::printf("neo-legacy %zu\n", server.count("GET", neo_legacy));
  std::printf("neo-current %zu\n", server.count("GET", neo_current));
  std::printf("neo-installer %zu\n", server.count("GET", neo_installer_path));
  std::printf("neo-installer-sha1 %zu\n", server.count("GET", neo_installer_path + ".sha1"));
  std::printf("big %zu\n", big_asset == 0 ? std::size_t{0} : server.count("GET", object_path(hash_big)));
  std::printf("total %zu\n", server.requests().size());
  std::fflush(stdout);
  return 0;
}
