// The pack download path against the curl command-line tool: FILES pack
// files of 1 to 4 MiB served from a loopback fake host. Ours fetches four at
// a time and checks every SHA-1; curl fetches the same URLs four at a time
// without checks. Then the skip test of a second run over the present files
// against sha1sum over the same files. Prints wall times, ratios (ours /
// other; below 1 means faster) and how much the peak RSS grew while ours ran.
//
//   bench_pack_download [FILES]
//
// Default: 200 files (about 500 MiB, held by the fake host in memory).
#include "pack/install/download.hpp"
#include "platform/runtime/runtime.hpp"

#include "common/bench_files.hpp"
#include "fakes/fake_server.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double peak_rss_mib() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 200;
  if (argc > 2 || (argc == 2 && !bench::parse_count(argv[1], count))) {
    std::fputs("usage: bench_pack_download [FILES]\n", stderr);
    return 2;
  }
  fakes::FakeServer server{fakes::ServerOptions{.threads = 4}};
  std::vector<tarnavel::app::args::PackFile> files;
  std::vector<bench::CurlJob> jobs;
  std::size_t total = 0;
  fs::path root = fs::temp_directory_path() / ("bench-pack-download-" + std::to_string(::getpid()));
  fs::remove_all(root);
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t size = (1u << 20) + (i * 7919u * 4099u) % (3u << 20);
    auto body = std::make_shared<const std::string>(bench::filler(size, i + 1));
    std::string hash = bench::sha1_hex(*body);
    std::string path = "/f/" + hash;
    server.route("GET", path, bench::octet_reply(body));
    tarnavel::app::args::PackFile f;
    f.path = "mods/" + hash + ".jar";
    f.sha1 = hash;
    f.size = size;
    f.urls = {server.url(path)};
    files.push_back(f);
    jobs.push_back({server.url(path), root / "curl" / "files" / f.path});
    total += size;
  }
  std::printf("Fetching %zu pack files, %.1f MiB\n", count, total / 1048576.0);

  const fs::path dest = root / "ours";
  double rss0 = peak_rss_mib();
  auto start = Clock::now();
  auto got = platform::runtime::block_on(
      tarnavel::pack::install::download_pack_files(platform::http::Client(), files, "client", dest, nullptr));
  double ours = seconds_since(start);
  double rss1 = peak_rss_mib();
  if (!got) {
    std::printf("download failed: %s\n", platform::error_string(got.error()).c_str());
    fs::remove_all(root);
    return 1;
  }
  double curl = bench::run_curl(jobs, root / "curl" / "curl.cfg", 4);

  start = Clock::now();
  auto skipped = platform::runtime::block_on(
      tarnavel::pack::install::download_pack_files(platform::http::Client(), files, "client", dest, nullptr));
  double skip = seconds_since(start);
  std::string cmd = "cd '" + (dest / "mods").string() + "' && sha1sum -- *.jar > /dev/null";
  start = Clock::now();
  int rc = std::system(cmd.c_str());
  double sha1sum = seconds_since(start);
  fs::remove_all(root);
  if (curl < 0 || !skipped || rc != 0) {
    std::puts("curl, the second run or sha1sum failed");
    return 1;
  }

  std::printf("ours (SHA-1 checked, 4 at once) %8.3f s\n", ours);
  std::printf("curl, same files, 4 at once     %8.3f s\n", curl);
  std::printf("ours / curl                     %8.2f\n", ours / curl);
  std::printf("peak RSS grew by %.1f MiB while ours ran (the fake host holds the bodies)\n", rss1 - rss0);
  std::printf("skip test over present files   %8.3f s\n", skip);
  std::printf("sha1sum over the same files     %8.3f s\n", sha1sum);
  std::printf("skip test / sha1sum             %8.2f\n", skip / sha1sum);
  return 0;
}
