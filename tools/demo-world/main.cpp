// demo-world: every outside service of the launcher as loopback fakes in one
// process, so the real program can be tried without an account or a network.
//
//   demo-world OUT_DIR JARS_DIR JAVA GAME_DIR
//
// Serves on 127.0.0.1: a directory (TLS on the test CA) listing four servers,
// each a game server answering the status exchange and a manifest on a file
// host (TLS) whose administration API works on an in-memory tree; the three
// sign-in services, whose device code is confirmed on the fourth poll (about
// three seconds after it is shown); a game world (version manifest, the
// version "1.20.1", its assets and one library) whose client is JARS_DIR's
// client.jar; the Fabric loader 0.15.11 (JARS_DIR's loader.jar) on a loader
// metadata service and its Maven repository; a Modrinth catalogue with two
// packs; and empty stand-ins for every other host (CurseForge, runtimes,
// the other loaders), so nothing leaves the machine. Writes
// OUT_DIR/endpoints.json (the launcher's endpoints) and OUT_DIR/settings.json
// (settings naming the directory, JAVA as the Java path and GAME_DIR as the
// game folder), prints "ready" and serves until standard input closes.
#include "fakes/catalogue_fakes.hpp"
#include "fakes/fake_directory.hpp"
#include "fakes/fake_game_server.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/file_host_fake.hpp"
#include "fakes/signin_fakes.hpp"
#include "fakes/test_ca.hpp"
#include "demo_directory.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"
#include "platform/zip/zip_builder.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace json = platform::json;
using fakes::Reply;

// This version string is used in the version manifest, the version document's path, the server
// listings, the status answers, the Fabric profile and the packs' dependencies. All of them take
// it from here, so a change stays consistent across the fakes.
constexpr const char* kGameVersion = "1.20.1";
constexpr const char* kFabricVersion = "0.15.11";
// Relying parties of the fake sign-in services; the Xbox Live fake refuses others.
constexpr const char* kDeviceParty = "http://auth.xbox.fake.example";
// main gives these same two constants to the Xbox Live fake and to endpoints.json. Both sides must
// keep taking them from here, or the launcher would ask for a party the fake refuses.
constexpr const char* kSisuParty = "rp://game.fake.example/";

// Reads the whole file in binary mode, so a jar's bytes arrive unchanged and its digest holds.
// Returns false and leaves out alone when the file cannot be opened; an empty file counts as read
// and gives an empty string.
bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// Writes beside the target first and renames afterwards, so a program waiting for the file does
// not find it half written under its final name. The folder must already exist, as nothing here
// creates it.
bool write_file(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp";
  std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  // The stream is tested after close because buffered bytes may fail only when they are flushed.
  // If it has failed, the rename is skipped and whatever stood at path stays as it was.
  return out && std::rename(tmp.c_str(), path.c_str()) == 0;
}

std::string digest(platform::crypto::DigestAlgorithm algorithm, const std::string& bytes) {
  return platform::crypto::digest_hex(algorithm, std::string_view(bytes));
}
// The digest that goes into the manifests, the asset index, the version document and the packs. It
// has to be taken over exactly the bytes a route serves, since a downloader compares the two.
std::string sha1(const std::string& bytes) { return digest(platform::crypto::DigestAlgorithm::Sha1, bytes); }

// For jars, packs and asset objects. Assigning headers replaces the whole list that Reply::text
// made, so the content type is the only header set here.
Reply bytes(std::string body) {
  Reply r = Reply::text(200, std::move(body));
  r.headers = {{"Content-Type", "application/octet-stream"}};
  return r;
}
// The value is turned into text at once, so a route given this reply keeps that text even if the
// value it was made from changes later.
Reply json_reply(const json::Value& value, int status = 200) {
  Reply r = Reply::text(status, json::write(value));
  r.headers = {{"Content-Type", "application/json"}};
  return r;
}

// One listed server: its directory entry, its status and its files.
struct DemoServer {
  // The id is also the server's key on the file host: its files, its manifest URL and its file
  // tree are all looked up by it, so two servers must not share one. The loader is the text the
  // launcher reads, "fabric" or "vanilla" for the built-in servers.
  std::string id, name, description, loader, motd;
  std::vector<std::string> tags = {};
  std::int64_t online = 0, max = 20;
  // Decides more than the isOwner flag: main also gives an owned server a whitelist, an admin, a
  // file tree to manage and an entry in the file host's server list.
  bool owner = false;
  // The order matters: a file's position gives both its manifest id and its download URL.
  std::vector<fakes::HostedFile> files = {};
};

// Emberfall is the only one with owner set, so it is the server to use for trying the management
// screens. Its mods also cover all three sides (both, client and server), while Vanilla Plaza
// covers the case of no files at all.
std::vector<DemoServer> demo_servers() {
  // Builds a small text file under a jar's name. The name is part of the content, so differently
  // named mods get different digests: "gears.jar" would hold "demo mod gears.jar" and a newline.
  // The category is left at HostedFile's default.
  auto mod = [](std::string name, std::string side = "both") {
    return fakes::HostedFile{.filename = name, .content = "demo mod " + name + "\n", .side = std::move(side)};
  };
  return {
      {.id = "emberfall",
       .name = "Emberfall Survival",
       .description = "Slow survival with a few quality-of-life mods.",
       .loader = "fabric",
       .motd = "Emberfall: survival, season 3",
       .tags = {"survival", "fabric"},
       .online = 14,
       .max = 40,
       .owner = true,
       .files = {mod("lithium-demo.jar"), mod("journeymap-demo.jar", "client"),
                 fakes::HostedFile{.filename = "emberfall.cfg", .content = "difficulty=hard\n", .category = "config"},
                 mod("server-tools-demo.jar", "server")}},
      {.id = "skyreach",
       .name = "Skyreach Islands",
       .description = "Floating islands, one block to start from.",
       .loader = "fabric",
       .motd = "Skyreach: skyblock",
       .tags = {"skyblock"},
       .online = 6,
       .max = 24,
       .files = {mod("islands-demo.jar")}},
      {.id = "vanilla-plaza",
       .name = "Vanilla Plaza",
       .description = "Plain vanilla, no mods to download.",
       .loader = "vanilla",
       .motd = "Vanilla Plaza",
       .tags = {"vanilla", "creative"},
       .online = 31,
       .max = 100},
      {.id = "redstone-works",
       .name = "Redstone Works",
       .description = "A creative server for machines and circuits.",
       .loader = "vanilla",
       .motd = "Redstone Works: build anything",
       .tags = {"creative"},
       .online = 2,
       .max = 16,
       .files = {fakes::HostedFile{
           .filename = "circuits.zip", .content = "demo resource pack\n", .category = "resourcepacks"}}},
  };
}

// Builds the JSON body of the status answer; main frames it and gives it to the game server's
// script. The online count and the sample are separate: the count is the server's full figure, the
// sample names a few players.
json::Value status_json(const DemoServer& s) {
  json::Array sample;
  const char* names[] = {"Alex", "Sunny", "Noor", "Kai"};
  // The bound of 4 is the length of names and must change with it. Emberfall with 14 online lists
  // all four names, while Redstone Works with 2 lists Alex (id ending in 1) and Sunny (id ending
  // in 2). The limit also keeps i + 1 to the single digit that completes the uuid.
  for (std::int64_t i = 0; i < std::min<std::int64_t>(s.online, 4); ++i)
    sample.push_back(
        json::Object{{"name", names[i]}, {"id", "00000000-0000-4000-8000-00000000000" + std::to_string(i + 1)}});
  return json::Object{{"version", json::Object{{"name", kGameVersion}, {"protocol", 763}}},
                      {"players", json::Object{{"online", s.online}, {"max", s.max}, {"sample", std::move(sample)}}},
                      {"description", s.motd}};
}

// The entry as the directory answers it. The result must stay a JSON object, because main takes it
// apart as one without checking when it builds the DemoListing.
json::Value listing_json(const DemoServer& s, const std::string& manifest_url) {
  json::Array tags;
  for (const auto& t : s.tags) tags.push_back(t);
  return json::Object{{"id", s.id},
                      {"name", s.name},
                      {"description", s.description},
                      {"bannerUrl", nullptr},
                      {"tags", std::move(tags)},
                      {"minecraftVersion", kGameVersion},
                      {"loader", s.loader},
                      {"manifestUrl", manifest_url},
                      {"visibility", "public"},
                      {"isOwner", s.owner},
                      {"isAdmin", false},
                      {"isManual", false}};
}

// Joins what three fakes know: the server's own data, the port its game server listens on and the
// file URLs of the file host. It is called only once the port is known, and it also serves servers
// created while the demo runs.
json::Value manifest_json(const DemoServer& s, std::uint16_t game_port, const fakes::FakeFileHost& host) {
  json::Array files;
  // The index i has to mean the same file here as on the file host, which is why main publishes
  // the very vector s.files that this loop walks. Emberfall's third file, emberfall.cfg, becomes
  // "f2" and asks the host for the URL of file 2.
  for (std::size_t i = 0; i < s.files.size(); ++i) {
    const auto& f = s.files[i];
    files.push_back(json::Object{{"id", "f" + std::to_string(i)},
                                 {"name", f.filename},
                                 {"filename", f.filename},
                                 {"url", host.file_url(s.id, i)},
                                 {"sha1", sha1(f.content)},
                                 {"size", f.content.size()},
                                 {"side", f.side},
                                 {"category", f.category},
                                 {"required", true}});
  }
  // A vanilla server has no loader, so its version is left blank; Emberfall, with "fabric", names
  // 0.15.11, the version that serve_game_world offers for download.
  const std::string loader_version = s.loader == "vanilla" ? "" : kFabricVersion;
  return json::Object{
      {"id", s.id},
      {"name", s.name},
      {"description", s.description},
      {"address", "127.0.0.1"},
      {"port", game_port},
      {"icon", nullptr},
      {"banner", nullptr},
      {"manifestVersion", 1},
      {"minecraft", json::Object{{"version", kGameVersion},
                                 {"loader", json::Object{{"type", s.loader}, {"version", loader_version}}}}},
      {"files", std::move(files)}};
}

// A server's files as its owner manages them on the file host: the game
// server's own files beside the mods the manifest lists.
void serve_server_files(fakes::FakeFileHost& host, const std::string& id, const std::string& motd,
                        const std::vector<fakes::HostedFile>& files) {
  host.serve_admin(id);
  host.put_file(id, "server.properties", "motd=" + motd + "\nmax-players=40\ndifficulty=hard\n");
  host.put_file(id, "eula.txt", "eula=true\n");
  // The two folders are made explicitly so that a newly created server, which comes with no files,
  // still shows them in the file manager.
  host.put_folder(id, "mods");
  host.put_folder(id, "config");
  // The category doubles as the folder name, so emberfall.cfg lands at config/emberfall.cfg and
  // circuits.zip would land under resourcepacks. These are copies of the content for the file
  // manager; the downloads were published separately.
  for (const auto& f : files) host.put_file(id, f.category + "/" + f.filename, f.content);
}

// Player heads at <avatars>/avatar/<uuid>: a square in a colour of the
// uuid's with the player's initial, for every player the demo knows.
void serve_avatars(fakes::FakeServer& server, const demo::DemoDirectory& directory) {
  // The handler keeps a reference to the directory and asks it at each request, so players added
  // while the demo runs get their initial too. The directory must therefore outlive every request
  // the server answers.
  server.route_prefix("GET", "/avatars/avatar/", [&directory](const fakes::Seen& seen) {
    std::string uuid = seen.path.substr(std::string("/avatars/avatar/").size());
    // The directory knows uuids as 32 hex digits without dashes, so a dashed uuid in the path is
    // brought to that form first. It also gives both spellings the same colour.
    std::erase(uuid, '-');
    const std::string name = directory.username_of(uuid);
    // The remainder is a hue in degrees, 0 to 359. The same uuid gets the same hue throughout a
    // run, and both rectangles use it, the lower one darker.
    const std::string hue = std::to_string(std::hash<std::string>{}(uuid) % 360);
    // An unknown player gets "?", so the string is never empty and initial[0] below is valid. A
    // player called "alex" is shown as "A"; characters outside a to z stay as they are.
    std::string initial = name.empty() ? "?" : name.substr(0, 1);
    if (initial[0] >= 'a' && initial[0] <= 'z') initial[0] = static_cast<char>(initial[0] - 'a' + 'A');
    Reply r = Reply::text(200,
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 8 8\">"
                          "<rect width=\"8\" height=\"8\" fill=\"hsl(" +
                              hue +
                              ",55%,45%)\"/>"
                              "<rect y=\"6\" width=\"8\" height=\"2\" fill=\"hsl(" +
                              hue +
                              ",55%,30%)\"/>"
                              "<text x=\"4\" y=\"5.6\" font-family=\"sans-serif\" font-size=\"5\" font-weight=\"bold\" "
                              "text-anchor=\"middle\" fill=\"#fff\">" +
                              initial + "</text></svg>");
    r.headers = {{"Content-Type", "image/svg+xml"}};
    return r;
  });
}

// The game's download hosts: version manifest, version document, asset
// index and objects, the client and its library, and the Fabric loader.
void serve_game_world(fakes::FakeServer& server, const std::string& client, const std::string& library,
                      const std::string& loader) {
  // Two tiny assets are enough for the launcher to go through the whole asset download: index
  // first, then each object by its hash.
  const std::string object_a = "demo sound\n", object_b = "demo language file\n";
  const std::string hash_a = sha1(object_a), hash_b = sha1(object_b);
  // Asset objects are stored by hash, in a folder named after its first two digits: a hash
  // starting "3fa9" is served under /res/3f/ followed by the full hash. The "/res" part must match
  // the "resources" endpoint in main.
  auto object_path = [](const std::string& hash) { return "/res/" + hash.substr(0, 2) + "/" + hash; };
  const json::Value index = json::Object{
      {"objects",
       json::Object{{"minecraft/sounds/demo.ogg", json::Object{{"hash", hash_a}, {"size", object_a.size()}}},
                    {"minecraft/lang/demo.json", json::Object{{"hash", hash_b}, {"size", object_b.size()}}}}}};
  // Written once and kept as text, because the version document below states its digest and size.
  // The route must serve this same string, not a second rendering of the value.
  const std::string index_text = json::write(index);
  // The Maven path of the coordinates net.tarnavel.demo:banner:1.0: dots in the group become
  // slashes, then artifact, version and file name. If the library's name below changes, this must
  // change with it.
  const std::string library_path = "net/tarnavel/demo/banner/1.0/banner-1.0.jar";
  // An absolute URL with the server's address in it, so the server must already know its port when
  // this function runs.
  const std::string version_url = server.url(std::string("/v1/") + kGameVersion + ".json");
  // Each digest and size is computed from the bytes passed in, so the jars in JARS_DIR can be
  // rebuilt without touching this code. The ${...} parts of the arguments are left as they are for
  // the launcher to fill in when it starts the game.
  const json::Value document = json::Object{
      {"id", kGameVersion},
      {"type", "release"},
      {"mainClass", "DemoGame"},
      {"minecraftArguments",
       "--username ${auth_player_name} --version ${version_name} --accessToken "
       "${auth_access_token} --gameDir ${game_directory}"},
      {"assets", "demo"},
      {"assetIndex", json::Object{{"id", "demo"},
                                  {"sha1", sha1(index_text)},
                                  {"size", index_text.size()},
                                  {"totalSize", object_a.size() + object_b.size()},
                                  {"url", server.url("/indexes/demo.json")}}},
      {"downloads", json::Object{{"client", json::Object{{"sha1", sha1(client)},
                                                         {"size", client.size()},
                                                         {"url", server.url("/client/demo.jar")}}}}},
      {"libraries",
       json::Array{json::Object{
           {"name", "net.tarnavel.demo:banner:1.0"},
           {"downloads", json::Object{{"artifact", json::Object{{"path", library_path},
                                                                {"sha1", sha1(library)},
                                                                {"size", library.size()},
                                                                {"url", server.url("/lib/" + library_path)}}}}}}}}};
  const json::Value manifest = json::Object{
      {"latest", json::Object{{"release", kGameVersion}, {"snapshot", kGameVersion}}},
      {"versions", json::Array{json::Object{{"id", kGameVersion},
                                            {"type", "release"},
                                            {"url", version_url},
                                            {"time", "2023-06-12T13:25:51+00:00"},
                                            {"releaseTime", "2023-06-12T13:25:51+00:00"}}}}};
  server.route("GET", "/generate_204", Reply::text(204, ""));
  server.route("GET", "/mc/manifest.json", json_reply(manifest));
  // The path must equal the one in version_url, since the version manifest sends the launcher
  // there for this document.
  server.route("GET", std::string("/v1/") + kGameVersion + ".json", json_reply(document));
  server.route("GET", "/indexes/demo.json", Reply::text(200, index_text));
  server.route("GET", object_path(hash_a), bytes(object_a));
  server.route("GET", object_path(hash_b), bytes(object_b));
  server.route("GET", "/client/demo.jar", bytes(client));
  server.route("GET", "/lib/" + library_path, bytes(library));

  // The Maven layout of net.fabricmc:fabric-loader:0.15.11 beneath /maven/. The profile below
  // gives only the coordinates and the repository URL, so the launcher works out this path itself
  // and the route has to match it.
  const std::string loader_path = std::string("/maven/net/fabricmc/fabric-loader/") + kFabricVersion +
                                  "/fabric-loader-" + kFabricVersion + ".jar";
  server.route(
      "GET", "/fabric/v2/versions",
      json_reply(json::Object{{"game", json::Array{json::Object{{"version", kGameVersion}, {"stable", true}}}},
                              {"loader", json::Array{json::Object{{"version", kFabricVersion}, {"stable", true}}}}}));
  // Adds the loader to the plain game: inheritsFrom points at the version document above for the
  // client, assets and libraries, while mainClass replaces DemoGame with DemoKnot.
  const json::Value profile = json::Object{
      {"id", std::string("fabric-loader-") + kFabricVersion + "-" + kGameVersion},
      {"inheritsFrom", kGameVersion},
      {"mainClass", "DemoKnot"},
      {"libraries", json::Array{json::Object{{"name", std::string("net.fabricmc:fabric-loader:") + kFabricVersion},
                                             {"url", server.url("/maven/")}}}}};
  server.route("GET",
               std::string("/fabric/v2/versions/loader/") + kGameVersion + "/" + kFabricVersion + "/profile/json",
               json_reply(profile));
  server.route("GET", loader_path, bytes(loader));
  // Maven repositories publish a digest beside each file. The profile states none for the loader,
  // so this is where one can be had.
  server.route("GET", loader_path + ".sha1", Reply::text(200, sha1(loader)));
  // The other loaders' services list nothing.
  server.route("GET", "/legacy/v2/versions",
               json_reply(json::Object{{"game", json::Array{}}, {"loader", json::Array{}}}));
  server.route("GET", "/quilt/v3/versions",
               json_reply(json::Object{{"game", json::Array{}}, {"loader", json::Array{}}}));
}

// The packs are written as plain lists of values without field names, so the order of the members
// here is the order of the values in serve_catalogue.
struct DemoPack {
  std::string id, slug, title, author, description;
  std::uint64_t downloads;
  std::vector<std::pair<std::string, std::string>> mods;  // file name, content
};

// A Modrinth pack archive: its index naming the mods (downloaded from the
// catalogue's host, with their digests) and one override file.
std::string mrpack(const DemoPack& p, const fakes::FakeServer& host) {
  // Each mod is named by path, digests and URL; its bytes are not in the archive. The URL must
  // match the route that serve_catalogue adds for the same pack and file, for example
  // /cdn/gearworks/gears.jar.
  json::Array files;
  for (const auto& [name, content] : p.mods)
    files.push_back(json::Object{
        {"path", "mods/" + name},
        {"hashes",
         json::Object{{"sha1", sha1(content)}, {"sha512", digest(platform::crypto::DigestAlgorithm::Sha512, content)}}},
        {"env", json::Object{{"client", "required"}, {"server", "required"}}},
        {"downloads", json::Array{host.url("/cdn/" + p.slug + "/" + name)}},
        {"fileSize", content.size()}});
  const json::Value index = json::Object{
      {"formatVersion", 1},
      {"game", "minecraft"},
      {"versionId", "1.0.0"},
      {"name", p.title},
      {"summary", p.description},
      {"files", std::move(files)},
      {"dependencies", json::Object{{"minecraft", kGameVersion}, {"fabric-loader", kFabricVersion}}}};
  // Files under overrides/ are copied into the game folder when the pack is installed, so Cozy
  // Valley brings config/cozy-valley.txt. One entry is deflated and the other stored, so reading a
  // pack meets both ways of keeping an entry.
  return ziptest::build_zip({ziptest::deflated("modrinth.index.json", json::write(index)),
                             ziptest::stored("overrides/config/" + p.slug + ".txt", "set up by " + p.title + "\n")});
}

// Makes every step of installing a pack answerable: the search hit leads by project_id to the
// versions, the version to the archive, and the archive's index to the mods. All the downloads sit
// under /cdn/ on the catalogue's own server.
void serve_catalogue(fakes::FakeModrinth& modrinth) {
  const std::vector<DemoPack> packs = {
      {"demo-cozy",
       "cozy-valley",
       "Cozy Valley",
       "tarnavel-demo",
       "A calm farming pack: crops, cooking and cottages.",
       48213,
       {{"cozy-crops.jar", "demo mod cozy crops\n"}, {"cottage-blocks.jar", "demo mod cottage blocks\n"}}},
      {"demo-tech",
       "gearworks",
       "Gearworks",
       "tarnavel-demo",
       "Machines, pipes and a little automation.",
       129876,
       {{"gears.jar", "demo mod gears\n"}, {"pipes.jar", "demo mod pipes\n"}, {"power.jar", "demo mod power\n"}}},
  };
  json::Array hits;
  for (const auto& p : packs) {
    hits.push_back(json::Object{{"project_id", p.id},
                                {"slug", p.slug},
                                {"title", p.title},
                                {"author", p.author},
                                {"description", p.description},
                                {"icon_url", ""},
                                {"downloads", p.downloads}});
    // Built once per pack and kept, since the route serves it and the version entry states its
    // digests. The mod URLs inside it come from the running server, so the digests change when its
    // port does.
    const std::string archive = mrpack(p, modrinth.server());
    const std::string file = p.slug + "-1.0.0.mrpack";
    modrinth.server().route("GET", "/cdn/" + file, bytes(archive));
    for (const auto& [name, content] : p.mods)
      modrinth.server().route("GET", "/cdn/" + p.slug + "/" + name, bytes(content));
    // Registered under the pack's id, the same value the search hit gives as project_id. The one
    // version names both the game version and "fabric", so a search for either finds something to
    // install.
    modrinth.set_versions(
        p.id,
        json_reply(json::Array{json::Object{
            {"id", p.id + "-1"},
            {"name", p.title + " 1.0.0"},
            {"version_type", "release"},
            {"game_versions", json::Array{kGameVersion}},
            {"loaders", json::Array{"fabric"}},
            {"date_published", "2024-05-01T12:00:00Z"},
            {"files", json::Array{json::Object{
                          {"filename", file},
                          {"url", modrinth.server().url("/cdn/" + file)},
                          {"primary", true},
                          {"hashes",
                           json::Object{{"sha1", sha1(archive)},
                                        {"sha512", digest(platform::crypto::DigestAlgorithm::Sha512, archive)}}}}}}}}));
  }
  // Set after the loop, when the hits of all packs have been collected; the list is moved away
  // here and must not be used again.
  modrinth.set_search(json_reply(json::Object{{"hits", std::move(hits)}}));
}

}  // namespace

// The order below matters: read the jars, start the fakes, fill them with answers, write the two
// files that hold their addresses, and only then report "ready". Exit code 2 means wrong
// arguments, 1 an unreadable jar or a folder that cannot be written.
int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: demo-world OUT_DIR JARS_DIR JAVA GAME_DIR\n", stderr);
    return 2;
  }
  const std::string out_dir = argv[1], jars = argv[2], java = argv[3], game_dir = argv[4];
  std::string client, library, loader;
  // All three jars are read before any fake starts, so a wrong JARS_DIR ends the program early.
  // The second one, banner.jar, is the game's one library.
  if (!read_file(jars + "/client.jar", client) || !read_file(jars + "/banner.jar", library) ||
      !read_file(jars + "/loader.jar", loader)) {
    std::fprintf(stderr, "demo-world: cannot read the jars in %s\n", jars.c_str());
    return 1;
  }

  // Shared by the directory and the file host, the two services the launcher reaches over TLS
  // here; the other fakes are created with their defaults.
  fakes::ServerOptions tls;
  tls.tls = true;
  fakes::FakeDirectory directory(tls);
  fakes::FakeFileHost file_host(tls);
  fakes::FakeServer world;  // game downloads, loaders and every empty stand-in
  fakes::FakeMicrosoftAccount msa;
  fakes::FakeXboxLive xbox;
  fakes::FakeGameServices game_services;
  fakes::FakeModrinth modrinth;
  fakes::FakeCurseForge curseforge;

  // Servers: one game server each, a manifest and files on the file host.
  std::vector<DemoServer> servers = demo_servers();
  // Held by pointer so that each game server stays at its address while the vector grows, and kept
  // until the end so that the ports named in the manifests go on answering.
  std::vector<std::unique_ptr<fakes::FakeGameServer>> game_servers;
  json::Array listing, host_servers;
  for (const DemoServer& s : servers) {
    fakes::GameScript script;
    script.status = fakes::status_frame(json::write(status_json(s)));
    // The game server has to exist before its manifest is written, because the manifest names the
    // port it was given.
    game_servers.push_back(std::make_unique<fakes::FakeGameServer>(script));
    file_host.publish(s.id, s.files);
    file_host.set_manifest(s.id, json::write(manifest_json(s, game_servers.back()->port(), file_host)));
    // Filled in the same order as servers; the loop further down pairs the two by index.
    listing.push_back(listing_json(s, file_host.manifest_url(s.id)));
    if (s.owner) host_servers.push_back(json::Object{{"id", s.id}, {"name", s.name}});
  }
  directory.route("GET", "/hosts", json_reply(json::Object{{"hosts", json::Array{file_host.base()}}}));
  file_host.server().route("GET", "/servers", json_reply(json::Object{{"servers", host_servers}}));
  std::vector<demo::DemoListing> listings;
  for (std::size_t i = 0; i < servers.size(); ++i) {
    const DemoServer& s = servers[i];
    // The dereference relies on listing_json returning an object. The listing is copied, and the
    // two player lists start empty.
    demo::DemoListing entry{*listing[i].if_object()};
    if (s.owner) {
      // The uuids come from player_uuid rather than being written out, so a name has one uuid
      // everywhere and its avatar can be found.
      entry.whitelist = {{demo::player_uuid("Alex"), "Alex"}, {demo::player_uuid("Noor"), "Noor"}};
      entry.admins = {{demo::player_uuid("Sunny"), "Sunny"}};
      serve_server_files(file_host, s.id, s.motd, s.files);
    }
    listings.push_back(std::move(entry));
  }
  // A server created in the demo whose manifest is on the demo file host
  // gets a manifest there (no files to download yet) and a file tree the file
  // manager works on.
  const std::string host_servers_prefix = file_host.base() + "/servers/";
  // The callback runs for each listing created later. It holds the file host by reference and the
  // prefix as its own copy, and prepares the host only when the new listing points there.
  demo::DemoDirectory demo_directory(directory, std::move(listings),
                                     [&file_host, host_servers_prefix](const json::Object& created) {
                                       // The field must be present but need not be a string:
                                       // anything else becomes an empty text, which fails the
                                       // prefix test below, so such a server is listed without
                                       // files here.
                                       const std::string manifest = created.find("manifestUrl")->if_string()
                                                                        ? *created.find("manifestUrl")->if_string()
                                                                        : std::string();
                                       if (!manifest.starts_with(host_servers_prefix)) return;
                                       const std::string rest = manifest.substr(host_servers_prefix.size());
                                       const std::string id = rest.substr(0, rest.find('/'));
                                       // Accepts exactly "<id>/manifest". With "caves/manifest"
                                       // the id is "caves" and the whole matches;
                                       // "caves/old/manifest" gives the same id but differs from
                                       // "caves/manifest", and "/manifest" has no id, so both are
                                       // ignored.
                                       if (id.empty() || rest != id + "/manifest") return;
                                       // Name and loader must be strings in the created listing,
                                       // as they are read without a check. The name also serves as
                                       // the message of the day in server.properties.
                                       DemoServer s{.id = id,
                                                    .name = *created.find("name")->if_string(),
                                                    .description = "",
                                                    .loader = *created.find("loader")->if_string(),
                                                    .motd = *created.find("name")->if_string()};
                                       // No game server is started for a created listing, so the
                                       // manifest names 25565, Minecraft's usual port.
                                       file_host.set_manifest(id, json::write(manifest_json(s, 25565, file_host)));
                                       serve_server_files(file_host, id, s.motd, {});
                                     });
  // Has to come after demo_directory is built, as the avatar handler refers to it.
  serve_avatars(world, demo_directory);

  // Sign-in: the code is confirmed on the fourth poll (one a second).
  msa.set_poll_answers({fakes::FakeMicrosoftAccount::pending(), fakes::FakeMicrosoftAccount::pending(),
                        fakes::FakeMicrosoftAccount::pending(),
                        fakes::FakeMicrosoftAccount::token("demo-access", "demo-refresh", 3600)});
  // The interval of one second sets the pace of the polls, so the three pending answers above last
  // about three seconds. The code itself would stay valid for 900 seconds.
  msa.set_device_code(json_reply(json::Object{{"user_code", "DEMO-2024"},
                                              {"device_code", "demo-device-code"},
                                              {"verification_uri", msa.server().url("/link")},
                                              {"expires_in", 900},
                                              {"interval", 1}}));
  msa.server().route("GET", "/link", Reply::text(200, "The demo confirms the code by itself.\n"));
  xbox.expect_relying_parties(kDeviceParty, kSisuParty);

  serve_game_world(world, client, library, loader);
  serve_catalogue(modrinth);

  const std::string w = world.base(), m = msa.base(), x = xbox.base(), g = game_services.base();
  const json::Value endpoints = json::Object{
      {"microsoftAccount", m},
      {"microsoftIdentity", m},
      {"xboxDeviceAuth", x},
      {"xboxUserAuth", x},
      {"xboxSisu", x},
      {"xboxTitleAuth", x},
      {"xboxXsts", x},
      {"gameServices", g},
      {"xboxRelyingParty", kDeviceParty},
      {"gameServicesRelyingParty", kSisuParty},
      {"familySettingsPage", m + "/family/"},
      {"xboxLivePage", x + "/live"},
      {"gameWebsite", g},
      {"connectivityCheck", w},
      {"versionManifest", w + "/mc/manifest.json"},
      {"resources", w + "/res"},
      {"libraries", w + "/lib"},
      {"runtimeIndex", w + "/runtimes.json"},
      {"adoptium", w + "/adoptium"},
      {"fabricMeta", w + "/fabric"},
      {"legacyFabricMeta", w + "/legacy"},
      {"quiltMeta", w + "/quilt"},
      {"fabricMaven", w + "/maven/"},
      {"legacyFabricMaven", w + "/maven/"},
      {"quiltMaven", w + "/maven/"},
      {"forgeFiles", w + "/forgefiles"},
      {"forgeMaven", w + "/forgemaven/"},
      {"neoforgeMaven", w + "/neomaven/"},
      {"mavenCentral", w + "/central/"},
      {"modrinthApi", modrinth.base()},
      {"curseforgeApi", curseforge.base()},
      {"avatars", w + "/avatars"},
      {"primaryDirectory", directory.base()},
      {"mirrorDirectoryHost", directory.base().substr(std::string("https://").size())},
      {"fileHost", file_host.base()},
      {"extraCaPem", fakes::TestCa::shared().cert_pem()}};
  const json::Value settings = json::Object{{"directory_url", directory.base()},
                                            {"game_dir", game_dir},
                                            {"memory_min_mb", 256},
                                            {"memory_max_mb", 512},
                                            {"width", 854},
                                            {"height", 480},
                                            {"fullscreen", false},
                                            {"java_path", java},
                                            {"jvm_args", ""},
                                            {"close_on_launch", false},
                                            {"last_played_server_id", nullptr},
                                            {"accent", nullptr},
                                            {"theme_pack", nullptr},
                                            {"manual_servers", json::Array{}},
                                            {"extra_directory_urls", json::Array{}}};
  // If the first file fails, the second is not tried. Both are complete before "ready" is printed,
  // so whoever waits for that line can read them at once.
  if (!write_file(out_dir + "/endpoints.json", json::write_pretty(endpoints) + "\n") ||
      !write_file(out_dir + "/settings.json", json::write_pretty(settings) + "\n")) {
    std::fprintf(stderr, "demo-world: cannot write into %s\n", out_dir.c_str());
    return 1;
  }
  std::fputs("ready\n", stdout);
  // Standard output is usually buffered in blocks when it is a pipe; without the flush, a program
  // waiting for "ready" would wait until the demo ends.
  std::fflush(stdout);
  std::string line;
  // Lines that arrive are read and dropped; only the end of input ends the wait. Until then the
  // fakes go on answering, which is why everything they use is still alive in main.
  while (std::getline(std::cin, line)) {
  }
  std::fflush(nullptr);
  // Ends the process at once without running destructors, so the fakes are not taken down one by
  // one while requests may still be open. _Exit need not write out buffered output, hence the
  // flush of all streams just before.
  std::_Exit(0);
}
