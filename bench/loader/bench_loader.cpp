// A Fabric install whose libraries are all missing, through the program's own
// installer, from a loopback fake of the metadata service and the Maven
// repository (which publishes a ".sha1" beside every jar), against the curl
// command-line tool fetching the same jars 10 at a time without checks.
// Prints wall times, CPU time, peak memory and the ratio (ours / curl; below
// 1 means faster).
//
//   bench_loader [LIBRARIES [LIBRARY_BYTES]]
//
// Defaults: 40 libraries of 256 KiB, every one different.
#include "corvane/launcher/launch_event.hpp"
#include "corvane/loader/factory.hpp"
#include "corvane/net/client.hpp"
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
namespace launcher = corvane::launcher;
namespace loader = corvane::loader;
using Clock = std::chrono::steady_clock;
using fakes::Reply;

namespace {

// On Linux ru_maxrss is in KiB and is a high-water mark for the whole process, so the jar bodies
// held for the fake host count too: 40 × 256 KiB is 10 MiB by default.
long peak_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Counts events until receive() yields an empty result, so it finishes only once the channel
// signals its end; main closes the channel for that.
platform::runtime::Task<std::size_t> drain(launcher::LaunchChannel channel) {
  std::size_t n = 0;
  while (auto ev = co_await channel.receive()) ++n;
  co_return n;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 40, bytes = 256 * 1024;
  // Maps argument position to variable: argv[1] fills count, argv[2] fills bytes. The argc check
  // below keeps the index i - 1 within these two slots.
  std::size_t* fields[] = {&count, &bytes};
  if (argc > 3) {
    std::fputs("usage: bench_loader [LIBRARIES [LIBRARY_BYTES]]\n", stderr);
    return 2;
  }
  for (int i = 1; i < argc; ++i)
    if (!bench::parse_count(argv[i], *fields[i - 1])) {
      std::fprintf(stderr, "bench_loader: not a positive number: %s\n", argv[i]);
      return 2;
    }

  fakes::FakeServer server{fakes::ServerOptions{.threads = 4}};
  std::vector<std::string> jar_urls;
  std::string libraries;
  for (std::size_t i = 0; i < count; ++i) {
    // The seed i + 1 differs for each library, so no two bodies come from the same seed.
    auto body = std::make_shared<const std::string>(bench::filler(bytes, i + 1));
    const std::string name = "lib" + std::to_string(i);
    const std::string path = "/maven/net/example/" + name + "/1.0/" + name + "-1.0.jar";
    server.route("GET", path, bench::octet_reply(body));
    server.route("GET", path + ".sha1", Reply::text(200, bench::sha1_hex(*body)));
    jar_urls.push_back(server.url(path));
    if (i > 0) libraries += ",";
    // Each entry carries its own repository base; the jar path registered above is that base plus
    // the Maven layout, e.g. net.example:lib0:1.0 becomes net/example/lib0/1.0/lib0-1.0.jar.
    libraries += R"({"name":"net.example:)" + name + R"(:1.0","url":")" + server.url("/maven/") + R"("})";
  }
  // Just one game and one loader version are listed, and the profile route below is registered for
  // exactly that pair, so the three must change together.
  server.route("GET", "/meta/v2/versions",
               Reply::text(200, R"({"game":[{"version":"1.20.1","stable":true}],)"
                                R"("loader":[{"version":"0.16.0","stable":true}]})"));
  server.route(
      "GET", "/meta/v2/versions/loader/1.20.1/0.16.0/profile/json",
      Reply::text(200, R"({"id":"fabric-loader-0.16.0-1.20.1","mainClass":"M","libraries":[)" + libraries + "]}"));

  // The process id keeps simultaneous runs apart; the removal clears leftovers from an earlier
  // process with the same id.
  const fs::path root = fs::temp_directory_path() / ("bench-loader-" + std::to_string(::getpid()));
  fs::remove_all(root);
  std::printf("Installing a Fabric profile of %zu missing libraries of %zu B\n", count, bytes);

  loader::LoaderSources sources;
  sources.services.fabric_meta = server.url("/meta");
  launcher::LauncherConfig config;
  config.root = root / "ours";
  config.loader_version = "latest";
  auto client = corvane::net::build_client(30, false, std::nullopt, corvane::net::TimeoutMode::total, {});
  if (!client) return 1;

  launcher::LaunchChannel channel(launcher::kLaunchChannelCapacity);
  // Started before the install so that events are consumed while it runs, as the channel is
  // created with a fixed capacity.
  auto drained = boost::asio::co_spawn(platform::runtime::io(), drain(channel), boost::asio::use_future);
  double cpu0 = bench::cpu_seconds(RUSAGE_SELF);
  auto start = Clock::now();
  // Declared outside the block so it outlives the loader, whose destruction at the closing brace
  // still falls inside the timed span.
  launcher::LoaderResult result;
  {
    auto fabric = loader::create_loader(launcher::LoaderType::fabric, sources);
    result = platform::runtime::block_on(
        fabric->install(config, {"1.20.1", "java", "c.jar", "v.json"}, *client, channel.sender()));
  }
  double ours = std::chrono::duration<double>(Clock::now() - start).count();
  double cpu1 = bench::cpu_seconds(RUSAGE_SELF);
  // Closing must come before get(): the drain loop waits for the end of the channel, and get()
  // waits for the drain.
  channel.close();
  drained.get();
  if (!result) {
    std::printf("  install failed: %s\n", result.error().display().c_str());
    return 1;
  }
  // Read before curl runs, because curl's requests go to the same server.
  const std::size_t requests = server.requests().size();

  std::vector<bench::CurlJob> jobs;
  for (std::size_t i = 0; i < jar_urls.size(); ++i)
    jobs.push_back({jar_urls[i], root / "curl" / ("lib" + std::to_string(i) + ".jar")});
  double curl = bench::run_curl(jobs, root / "curl.cfg", 10);
  // Curl works in a child process, so its CPU time is added to this process's own, where the fake
  // host's threads run.
  double cpu2 = bench::cpu_seconds(RUSAGE_SELF) + bench::cpu_seconds(RUSAGE_CHILDREN);
  fs::remove_all(root);
  if (curl < 0) return 1;

  std::printf("ours (metadata, digests, SHA-1 checked) %8.3f s   (%zu requests)\n", ours, requests);
  std::printf("curl, same jars, 10 at once             %8.3f s\n", curl);
  std::printf("ours / curl                             %8.2f\n", ours / curl);
  std::printf("CPU time, fake host included: ours %.3f s, curl %.3f s; peak %ld KiB\n", cpu1 - cpu0, cpu2 - cpu1,
              peak_kib());
  return 0;
}
