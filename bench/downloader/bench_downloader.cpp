// The download engine alone against the curl command-line tool: many small
// files plus a few larger ones served from a loopback fake host. Ours checks
// every file's SHA-1 at the engine's default concurrency; curl fetches the
// same URLs 10 at a time without checks. Each side writes into a fresh
// folder. Prints wall times and the ratio (ours / curl; below 1 means faster).
//
//   bench_downloader [SMALL [SMALL_BYTES [LARGE [LARGE_BYTES]]]]
//
// Defaults: 4000 files of about 4 KB and 60 files of 1 MiB. Every file
// differs (its own SHA-1); small sizes vary a little around the given one.
#include "corvane/net/downloader.hpp"
#include "corvane/net/progress.hpp"
#include "platform/runtime/runtime.hpp"

#include "common/bench_files.hpp"
#include "fakes/fake_server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace net = corvane::net;
using Clock = std::chrono::steady_clock;

namespace {

// The launcher's default number of parallel transfers.
constexpr std::uint32_t kDefaultConcurrency = 10;
constexpr std::uint64_t kTimeoutSecs = 30;

struct Sizes {
  std::size_t small = 4000;
  std::size_t small_bytes = 4000;
  std::size_t large = 60;
  std::size_t large_bytes = 1u << 20;
};

struct File {
  std::string url;
  std::string sha1;
  std::uint64_t size = 0;
};

// The fake host with every file routed at /f/<sha1>.
struct FakeHost {
  fakes::FakeServer server{fakes::ServerOptions{.threads = 4}};
  std::vector<File> files;
  std::size_t total_bytes = 0;

  explicit FakeHost(const Sizes& sizes) {
    auto add = [&](std::string body_text) {
      auto body = std::make_shared<const std::string>(std::move(body_text));
      std::string hash = bench::sha1_hex(*body);
      std::string path = "/f/" + hash;
      server.route("GET", path, bench::octet_reply(body));
      files.push_back({server.url(path), hash, body->size()});
      total_bytes += body->size();
    };
    for (std::size_t i = 0; i < sizes.small; ++i) {
      // Sizes from 3/4 to 5/4 of the asked one.
      std::size_t n = sizes.small_bytes * 3 / 4 + (i * 7919) % (sizes.small_bytes / 2 + 1);
      add(bench::filler(n, i + 1));
    }
    for (std::size_t i = 0; i < sizes.large; ++i) add(bench::filler(sizes.large_bytes, 1000000 + i));
  }
};

// Takes every message off the channel until the last sender is gone, so the
// batch never waits on a full channel.
platform::runtime::Task<std::size_t> drain(net::ProgressChannel channel) {
  std::size_t n = 0;
  while (auto ev = co_await channel.receive()) ++n;
  co_return n;
}

// One batch into `dir`; the wall time in seconds, or a negative value on
// failure.
double run_ours(const FakeHost& host, const fs::path& dir) {
  auto downloader = net::Downloader::create(kTimeoutSecs, kDefaultConcurrency, false, std::nullopt);
  if (!downloader) {
    std::printf("  downloader could not be built: %s\n", downloader.error().debug().c_str());
    return -1;
  }
  std::vector<net::DownloadEntry> entries;
  entries.reserve(host.files.size());
  for (std::size_t i = 0; i < host.files.size(); ++i) {
    const File& f = host.files[i];
    net::DownloadEntry e;
    e.url = f.url;
    // Two-character buckets, as the game's object store lays files out.
    e.dir = dir / f.sha1.substr(0, 2);
    e.path = e.dir / f.sha1;
    e.name = f.sha1;
    e.sha1 = f.sha1;
    e.size = f.size;
    entries.push_back(std::move(e));
  }

  net::ProgressChannel channel(256);
  auto drained = boost::asio::co_spawn(platform::runtime::io(), drain(channel), boost::asio::use_future);
  auto start = Clock::now();
  corvane::error::CoreResult<void> result;
  {
    auto sender = channel.sender();
    result = platform::runtime::block_on(downloader->download_all(std::move(entries), sender));
  }
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  drained.get();
  if (!result) {
    std::printf("  download failed: %s\n", result.error().debug().c_str());
    return -1;
  }
  std::printf("  ours: %zu transfers at once\n", downloader->max_concurrent());
  return secs;
}

double run_curl(const FakeHost& host, const fs::path& dir) {
  std::vector<bench::CurlJob> jobs;
  jobs.reserve(host.files.size());
  for (const File& f : host.files) jobs.push_back({f.url, dir / f.sha1.substr(0, 2) / f.sha1});
  return bench::run_curl(jobs, dir.parent_path() / "curl.cfg", kDefaultConcurrency);
}

}  // namespace

int main(int argc, char** argv) {
  Sizes sizes;
  std::size_t* fields[] = {&sizes.small, &sizes.small_bytes, &sizes.large, &sizes.large_bytes};
  if (argc > 5) {
    std::fputs("usage: bench_downloader [SMALL [SMALL_BYTES [LARGE [LARGE_BYTES]]]]\n", stderr);
    return 2;
  }
  for (int i = 1; i < argc; ++i)
    if (!bench::parse_count(argv[i], *fields[i - 1])) {
      std::fprintf(stderr, "bench_downloader: not a positive number: %s\n", argv[i]);
      return 2;
    }

  FakeHost host(sizes);
  fs::path root = fs::temp_directory_path() / ("bench-downloader-" + std::to_string(::getpid()));
  fs::remove_all(root);
  std::printf("Fetching %zu small files (~%zu B) and %zu large files (%zu B): %zu files, %.1f MiB\n", sizes.small,
              sizes.small_bytes, sizes.large, sizes.large_bytes, host.files.size(), host.total_bytes / 1048576.0);

  double cpu0 = bench::cpu_seconds(RUSAGE_SELF);
  double ours = run_ours(host, root / "ours");
  double cpu1 = bench::cpu_seconds(RUSAGE_SELF);
  std::size_t requests = host.server.requests().size();
  double curl = run_curl(host, root / "curl" / "files");
  double cpu2 = bench::cpu_seconds(RUSAGE_SELF) + bench::cpu_seconds(RUSAGE_CHILDREN);
  fs::remove_all(root);
  if (ours < 0 || curl < 0) return 1;

  std::printf("ours (SHA-1 checked)         %8.3f s   (%zu requests)\n", ours, requests);
  std::printf("curl, same files, 10 at once %8.3f s\n", curl);
  std::printf("ours / curl                  %8.2f\n", ours / curl);
  std::printf("CPU time, fake host included: ours %.3f s, curl %.3f s\n", cpu1 - cpu0, cpu2 - cpu1);
  return 0;
}
