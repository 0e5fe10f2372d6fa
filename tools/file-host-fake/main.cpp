// file-host-fake: a loopback file host serving one server's manifest and
// files, for driving sync_mods from a script.
//
//   file-host-fake
//
// Serves, on 127.0.0.1 over plain HTTP, the manifest of server "srv" with
// four entries: mods/keep.jar ("keep"), mods/sub\new.jar ("new"),
// config/a.cfg ("cfg") and a server-side mods/server.jar ("server"). Prints
// "ready MANIFEST_URL", serves until standard input closes, then prints one
// "NAME COUNT" line per counter: manifest, files, and file.N for each entry.
#include "fakes/file_host_fake.hpp"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

int main() {
  fakes::FakeFileHost host;
  const std::vector<fakes::HostedFile> files = {
      {.filename = "keep.jar", .content = "keep"},
      {.filename = "sub\\new.jar", .content = "new"},
      {.filename = "a.cfg", .content = "cfg", .category = "config"},
      {.filename = "server.jar", .content = "server", .side = "server"},
  };
  host.publish("srv", files);
  std::printf("ready %s\n", host.manifest_url("srv").c_str());
  std::fflush(stdout);

  std::string line;
  while (std::getline(std::cin, line)) {
  }

  std::printf("manifest %zu\n", host.manifest_requests("srv"));
  std::printf("files %zu\n", host.file_requests("srv"));
  for (std::size_t i = 0; i < files.size(); ++i)
    std::printf("file.%zu %zu\n", i, host.server().count("GET", fakes::FakeFileHost::file_path("srv", i)));
  std::fflush(stdout);
  return 0;
}
