// Download throughput of the HTTP engine against the curl command-line tool:
// 2,000 small files and 20 files of 20 MB from a loopback server, 10 transfers
// at a time on both sides, each file written to disk. Prints wall times and
// the ratio (ours / curl; below 1 means faster).
#include "platform/http/client.hpp"
#include "platform/http/fetch_file.hpp"

#include "common/bench_files.hpp"
#include "fakes/fake_server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace http = platform::http;

// One workload: the label for its result row and the URLs to fetch. A URL's index also serves as
// its output file name on both sides.
struct Set {
  std::string name;
  std::vector<std::string> urls;
};

// One of several coroutines that share a work list. `urls` and `next` are borrowed and must
// outlive the coroutine, while the client and folder are passed by value and live in its frame.
// The result is this worker's count of failed fetches.
platform::runtime::Task<int> worker(http::Client client, const std::vector<std::string>* urls,
                                    std::atomic<std::size_t>* next, fs::path dir) {
  int failures = 0;
  // fetch_add hands each index to exactly one worker, so no file is fetched twice. Each worker
  // stops at its first index past the end: 10 workers on 2000 URLs leave the counter at 2010.
  for (std::size_t i; (i = next->fetch_add(1)) < urls->size();) {
    http::FileFetch job;
    job.sources.push_back((*urls)[i]);
    job.target = http::FileTarget::at(dir / std::to_string(i));
    auto fetching = http::fetch_file(client, std::move(job));
    auto fetched = co_await std::move(fetching);
    if (!fetched) ++failures;
  }
  co_return failures;
}

// Starts `parallel` workers on the shared runtime and blocks until all finish. Failures are
// printed but do not change the returned time, unlike the curl side, which returns a negative
// value.
double run_ours(const Set& set, const fs::path& dir, int parallel) {
  fs::create_directories(dir);
  auto client = http::Client::create({});
  std::atomic<std::size_t> next{0};
  auto start = Clock::now();
  std::vector<std::future<int>> futs;
  for (int i = 0; i < parallel; ++i)
    futs.push_back(boost::asio::co_spawn(platform::runtime::io(), worker(*client, &set.urls, &next, dir),
                                         boost::asio::use_future));
  int failures = 0;
  // get() waits for each worker, which also keeps `next` and the URL list alive for as long as a
  // worker can use them.
  for (auto& f : futs) failures += f.get();
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  if (failures) std::printf("  ours: %d failed downloads\n", failures);
  return secs;
}

double run_curl(const Set& set, const fs::path& dir, int parallel) {
  std::vector<bench::CurlJob> jobs;
  jobs.reserve(set.urls.size());
  // Numbers the outputs the same way as our workers, so both sides write the same file layout.
  for (std::size_t i = 0; i < set.urls.size(); ++i) jobs.push_back({set.urls[i], dir / std::to_string(i)});
  return bench::run_curl(jobs, dir / "curl.cfg", parallel);
}

int main() {
  fakes::FakeServer server{fakes::ServerOptions{.threads = 4}};
  // One string backs every route of its set, so 2000 small routes share a single 4096-byte body.
  // The big one holds 20 * 1048576 = 20971520 bytes.
  auto small = std::make_shared<const std::string>(4096, 's');
  auto big = std::make_shared<const std::string>(20u << 20, 'b');
  Set small_set{"2000 files of 4 KiB", {}}, big_set{"20 files of 20 MiB", {}};
  for (int i = 0; i < 2000; ++i) {
    std::string path = "/small/" + std::to_string(i);
    server.route("GET", path, fakes::Reply{.shared_body = small});
    small_set.urls.push_back(server.url(path));
  }
  for (int i = 0; i < 20; ++i) {
    std::string path = "/big/" + std::to_string(i);
    server.route("GET", path, fakes::Reply{.shared_body = big});
    big_set.urls.push_back(server.url(path));
  }
  fs::path root = fs::temp_directory_path() / ("bench-http-" + std::to_string(::getpid()));
  const int parallel = 10;
  std::printf("HTTP downloads from loopback, %d at a time\n", parallel);
  for (const Set* set : {&small_set, &big_set}) {
    // One warm-up pass of ours so both sides start with a running engine.
    if (set == &small_set) run_ours(Set{"warm", {set->urls.begin(), set->urls.begin() + 20}}, root / "warm", parallel);
    double ours = run_ours(*set, root / "ours", parallel);
    double curl = run_curl(*set, root / "curl", parallel);
    if (curl < 0) return 1;
    std::printf("%-22s ours %7.3f s   curl %7.3f s   ratio %.2f\n", set->name.c_str(), ours, curl, ours / curl);
    // Clears the outputs between sets. Both sets number their files from 0, so without this the
    // big set would overwrite files left by the small one.
    fs::remove_all(root);
  }
  return 0;
}
