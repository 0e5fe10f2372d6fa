// catalogue-fakes: loopback fakes of the two modpack catalogues for driving
// the real catalogue commands from a script.
//
//   catalogue-fakes ENDPOINTS_FILE
//
// Starts a fake Modrinth and a fake CurseForge on 127.0.0.1 (plain HTTP)
// with one search hit each, a small version list (Modrinth project "big",
// CurseForge project 77) and a Modrinth pack at /files/Big.mrpack, writes an
// endpoints JSON file pointing the two API bases at them, prints "ready" and serves until standard input closes. On
// exit it prints one "NAME VALUE" line per counter and the header each fake
// last saw ("cf.key", "mr.agent").
#include "fakes/catalogue_fakes.hpp"
#include "platform/zip/zip_builder.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: catalogue-fakes ENDPOINTS_FILE\n", stderr);
    return 2;
  }
  const std::string path = argv[1];
  fakes::FakeModrinth modrinth;
  fakes::FakeCurseForge curseforge;
  modrinth.set_search(fakes::Reply::text(
      200, R"({"hits":[{"project_id":"big","slug":"big","title":"Big","author":"A","downloads":5}]})"));
  modrinth.set_versions(
      "big",
      fakes::Reply::text(200, R"([{"id":"v","name":"n","version_type":"beta","game_versions":["1.20"],)"
                              R"("loaders":["fabric"],"date_published":"2024","files":[{"filename":"Big.mrpack",)"
                              R"("url":"https://cdn.example/Big.mrpack","primary":true,"hashes":{}}]}])"));
  modrinth.server().route(
      "GET", "/files/Big.mrpack",
      fakes::Reply::text(200, ziptest::build_zip({ziptest::stored(
                                  "modrinth.index.json", R"({"name":"Big","versionId":"3.0","dependencies":)"
                                                         R"({"minecraft":"1.20","fabric-loader":"0.15"}})")})));
  curseforge.set_search(fakes::FakeCurseForge::data(200, R"([{"id":77,"slug":"c","name":"C","downloadCount":9}])"));
  curseforge.set_files(
      "77", fakes::FakeCurseForge::data(200, R"([{"id":88,"displayName":"C 1","fileName":"c.zip","fileDate":"2024",)"
                                             R"("gameVersions":["Forge","1.20.1"],"releaseType":1}])"));
  {
    const std::string tmp = path + ".tmp";
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << "{\"modrinthApi\":\"" << modrinth.base() << "\",\"curseforgeApi\":\"" << curseforge.base() << "\"}\n";
    out.close();
    if (!out || std::rename(tmp.c_str(), path.c_str()) != 0) {
      std::fprintf(stderr, "catalogue-fakes: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  auto mr = modrinth.server().requests();
  auto cf = curseforge.server().requests();
  std::printf("mr.total %zu\n", mr.size());
  std::printf("mr.pack %zu\n", modrinth.server().count("GET", "/files/Big.mrpack"));
  std::printf("cf.total %zu\n", cf.size());
  for (const auto& seen : cf) std::printf("cf.key %s\n", seen.header("x-api-key").value_or("(none)").c_str());
  for (const auto& seen : mr) std::printf("mr.agent %s\n", seen.header("User-Agent").value_or("(none)").c_str());
  std::fflush(stdout);
  return 0;
}
