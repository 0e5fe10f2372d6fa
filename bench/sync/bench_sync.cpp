// The sync against the command-line tools on the same input:
//  1. the re-hash of an up-to-date game directory (every listed file is
//     read and hashed, nothing fetched) against sha1sum over the same files;
//  2. a sync into an empty game directory from the loopback file host
//     against a sequential loop of `curl -s -o` over the same URLs.
// Prints wall and CPU time of each side and the ratios (ours / reference;
// below 1 means faster), and this process's peak memory. The file host and
// the fixtures live in this process, so the host's CPU time counts on our
// side and the peak holds the served bodies too.
//
//   bench_sync [HASH_FILES [HASH_MB [DOWNLOAD_FILES [DOWNLOAD_MAX_MB]]]]
//
// Defaults: 300 files holding 1024 MB in all; 200 downloads of 1 to 20 MB.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "app/fake_app.hpp"
#include "common/bench_files.hpp"
#include "fakes/file_host_fake.hpp"
#include "platform/runtime/runtime.hpp"
#include "sync/sync_commands.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kServer = "bench";
constexpr std::size_t kMiB = 1u << 20;

struct Side {
  double wall = 0;
  double cpu = 0;
};

void print(const char* name, const Side& s) { std::printf("  %-10s wall %8.3f s  cpu %8.3f s\n", name, s.wall, s.cpu); }

void compare(const Side& ours, const Side& ref) {
  print("ours", ours);
  print("reference", ref);
  std::printf("  ratio      wall %.2f  cpu %.2f\n", ours.wall / ref.wall, ref.cpu > 0 ? ours.cpu / ref.cpu : 0.0);
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  std::printf("  peak memory of this process: %.1f MiB\n", static_cast<double>(u.ru_maxrss) / 1024.0);
}

// One sync of the host's manifest into `game`; its wall and CPU time.
Side run_sync(const fakes::FakeFileHost& host, const fs::path& game) {
  auto client = platform::http::Client::create({});
  if (!client) {
    std::printf("  cannot build a client\n");
    std::exit(1);
  }
  const double cpu = bench::cpu_seconds(RUSAGE_SELF);
  const auto start = Clock::now();
  auto run = tarnavel::sync::sync_with_events(std::make_shared<tarnavel::app::testing::FakeApp>(), *client,
                                              host.manifest_url(kServer), game);
  auto done = platform::runtime::block_on(std::move(run));
  Side s{std::chrono::duration<double>(Clock::now() - start).count(), bench::cpu_seconds(RUSAGE_SELF) - cpu};
  if (!done) {
    std::printf("  sync failed: %s\n", platform::error_string(done.error()).c_str());
    std::exit(1);
  }
  return s;
}

// Runs `command` through the shell; its wall and CPU time.
Side run_reference(const std::string& command) {
  const double cpu = bench::cpu_seconds(RUSAGE_CHILDREN);
  const auto start = Clock::now();
  const int rc = std::system(command.c_str());
  Side s{std::chrono::duration<double>(Clock::now() - start).count(), bench::cpu_seconds(RUSAGE_CHILDREN) - cpu};
  if (rc != 0) {
    std::printf("  reference failed with status %d: %s\n", rc, command.c_str());
    std::exit(1);
  }
  return s;
}

void rehash(const fs::path& work, std::size_t count, std::size_t total_mb) {
  std::printf("re-hash of an up-to-date folder: %zu files, %zu MB\n", count, total_mb);
  const fs::path game = work / "rehash";
  fs::create_directories(game / "mods");
  fakes::FakeFileHost host;
  std::vector<fakes::HostedFile> entries;
  const std::size_t size = total_mb * kMiB / count;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = "f" + std::to_string(i) + ".jar";
    const std::string bytes = bench::filler(size, i);
    std::ofstream(game / "mods" / name, std::ios::binary) << bytes;
    entries.push_back({.filename = name, .sha1 = bench::sha1_hex(bytes), .url = "http://127.0.0.1:9/unused"});
  }
  host.set_manifest(kServer, host.manifest_json(kServer, entries));
  run_sync(host, game);  // warm-up: both sides then read from the page cache
  const Side ours = run_sync(host, game);
  if (host.file_requests(kServer) != 0) std::printf("  unexpected downloads\n");
  const Side ref = run_reference("find '" + game.string() + "' -type f -print0 | xargs -0 sha1sum > /dev/null");
  compare(ours, ref);
}

void downloads(const fs::path& work, std::size_t count, std::size_t max_mb) {
  std::printf("downloads from the loopback file host: %zu files of 1 to %zu MB\n", count, max_mb);
  fakes::FakeFileHost host({.threads = 4});
  // One body per size, shared by the files of that size.
  std::vector<std::shared_ptr<const std::string>> bodies;
  std::vector<std::string> digests;
  for (std::size_t mb = 1; mb <= max_mb; ++mb) {
    bodies.push_back(std::make_shared<const std::string>(bench::filler(mb * kMiB, mb)));
    digests.push_back(bench::sha1_hex(*bodies.back()));
  }
  std::vector<fakes::HostedFile> entries;
  std::size_t bytes = 0;
  std::string curl_loop = "set -e; cd '" + (work / "curl").string() + "'";
  fs::create_directories(work / "curl");
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t k = i % bodies.size();
    fakes::Reply reply;
    reply.shared_body = bodies[k];
    host.set_file_reply(kServer, i, reply);
    entries.push_back(
        {.filename = "f" + std::to_string(i) + ".jar", .sha1 = digests[k], .url = host.file_url(kServer, i)});
    bytes += bodies[k]->size();
    curl_loop += "; curl -s -o f" + std::to_string(i) + ".jar '" + host.file_url(kServer, i) + "'";
  }
  host.set_manifest(kServer, host.manifest_json(kServer, entries));
  std::printf("  %.1f MiB in all\n", static_cast<double>(bytes) / kMiB);
  const Side ours = run_sync(host, work / "download");
  const Side ref = run_reference(curl_loop);
  compare(ours, ref);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t n[4] = {300, 1024, 200, 20};
  for (int i = 1; i < argc && i <= 4; ++i)
    if (!bench::parse_count(argv[i], n[i - 1])) {
      std::fputs("usage: bench_sync [HASH_FILES [HASH_MB [DOWNLOAD_FILES [DOWNLOAD_MAX_MB]]]]\n", stderr);
      return 2;
    }
  std::string templ = (fs::temp_directory_path() / "tarnavel-bench-sync.XXXXXX").string();
  const fs::path work = ::mkdtemp(templ.data());
  rehash(work, n[0], n[1]);
  downloads(work, n[2], n[3]);
  fs::remove_all(work);
  return 0;
}
