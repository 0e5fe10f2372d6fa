// file-host-fake: a loopback file host serving one server's manifest and
// files, for driving sync_mods from a script.
//
//   file-host-fake [cases]
//
// Serves, on 127.0.0.1 over plain HTTP, the manifest of server "srv" with
// four entries: mods/keep.jar ("keep"), mods/sub\new.jar ("new"),
// config/a.cfg ("cfg") and a server-side mods/server.jar ("server"). Prints
// "ready MANIFEST_URL", serves until standard input closes, then prints one
// "NAME COUNT" line per counter: manifest, files, and file.N for each entry.
//
// With "cases", it serves besides, each announced as "server ID URL" before
// "ready": "big" (mods/big.jar of 1 MiB of 'n', then mods/keep.jar),
// "long" (a mods file of 255 bytes of name and a resource pack of 83
// three-byte characters and ".zip"), "stall" (a manifest whose first answer
// comes only after 45 seconds, the later ones at once) and "two" (a
// mods/slow.jar of 256 KiB sent in pieces over about a second, then
// mods/b.jar); and pack files at /pack/NAME, each announced as
// "pack-file NAME SHA1 URL": dl.jar, big.jar (1 MiB of 'n'), sodium.jar,
// dl.toml, slow.jar (512 KiB over about three seconds), trickle.jar (three
// bytes, 20 seconds apart) and burst.jar (32 KiB, then 45 seconds of
// silence before the rest).
#include "fakes/file_host_fake.hpp"
#include "platform/crypto/digest.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

void serve_cases(fakes::FakeFileHost& host) {
  using fakes::HostedFile;
  const std::string big(1024 * 1024, 'n');
  host.publish("big", {{.filename = "big.jar", .content = big}, {.filename = "keep.jar", .content = "keep"}});
  std::string cjk;
  for (int i = 0; i < 83; ++i) cjk += "\xe8\xb5\x84";
  host.publish("long", {{.filename = std::string(251, 'n') + ".jar", .content = "long"},
                        {.filename = cjk + ".zip", .content = "pack", .category = "resourcepacks"}});
  const std::vector<HostedFile> stalled = {{.filename = "late.jar", .content = "late"}};
  host.publish("stall", stalled);
  fakes::Reply late = fakes::Reply::text(200, host.manifest_json("stall", stalled));
  fakes::Reply now = late;
  late.delay = std::chrono::seconds(45);
  host.server().route_sequence("GET", fakes::FakeFileHost::manifest_path("stall"), {late, now});
  const std::string slow(256 * 1024, 's');
  host.publish("two", {{.filename = "slow.jar", .content = slow}, {.filename = "b.jar", .content = "b"}});
  fakes::Reply drip = fakes::FakeFileHost::file_reply(slow);
  drip.drip_bytes = 32 * 1024;
  drip.drip_interval = std::chrono::milliseconds(120);
  host.set_file_reply("two", 0, drip);
  for (const char* id : {"big", "long", "stall", "two"})
    std::printf("server %s %s\n", id, host.manifest_url(id).c_str());

  const std::vector<std::pair<std::string, std::string>> pack = {
      {"dl.jar", "downloaded jar"}, {"big.jar", big}, {"sodium.jar", "pack's sodium"}, {"dl.toml", "downloaded toml"}};
  const auto announce = [&host](const std::string& name, const std::string& content, fakes::Reply reply) {
    host.server().route("GET", "/pack/" + name, std::move(reply));
    std::printf("pack-file %s %s %s\n", name.c_str(),
                platform::crypto::digest_hex(platform::crypto::DigestAlgorithm::Sha1, content).c_str(),
                host.server().url("/pack/" + name).c_str());
  };
  for (const auto& [name, content] : pack) announce(name, content, fakes::FakeFileHost::file_reply(content));
  // Pieces apart in time: a download of about three seconds (more than a
  // body buffer holds, so its temporary is on disk while it arrives), a
  // trickle of one byte every 20 seconds, and a burst followed by 45
  // seconds of silence.
  const std::string slow_pack(512 * 1024, 'w');
  fakes::Reply slow_reply = fakes::FakeFileHost::file_reply(slow_pack);
  slow_reply.drip_bytes = 48 * 1024;
  slow_reply.drip_interval = std::chrono::milliseconds(300);
  announce("slow.jar", slow_pack, slow_reply);
  fakes::Reply trickle = fakes::FakeFileHost::file_reply("abc");
  trickle.drip_bytes = 1;
  trickle.drip_interval = std::chrono::seconds(20);
  announce("trickle.jar", "abc", trickle);
  const std::string burst(64 * 1024, 'u');
  fakes::Reply burst_reply = fakes::FakeFileHost::file_reply(burst);
  burst_reply.drip_bytes = 32 * 1024;
  burst_reply.drip_interval = std::chrono::seconds(45);
  announce("burst.jar", burst, burst_reply);
}

}  // namespace

int main(int argc, char** argv) {
  fakes::FakeFileHost host;
  if (argc > 1 && std::string(argv[1]) == "cases") serve_cases(host);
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
