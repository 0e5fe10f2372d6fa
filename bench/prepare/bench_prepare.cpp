// Preparation of a whole game version from loopback fakes of the game's
// download hosts, through the program's own preparation steps: once into an
// empty game directory (cold), once more over the result (warm), and the
// cold run against the curl command-line tool fetching the same files, 10
// transfers at a time. Prints wall times and the ratio (ours / curl; below 1
// means faster).
//
//   bench_prepare [ASSETS [ASSET_BYTES [LIBRARIES [LIBRARY_BYTES [CLIENT_BYTES]]]]]
//
// Defaults: 4000 asset objects of about 4 KB, 60 library jars of 256 KiB and
// a client jar of 20 MiB. Every object differs (its own SHA-1), sizes vary a
// little around the given one.
#include "app/endpoints.hpp"
#include "corvane/launcher/launch_event.hpp"
#include "corvane/launcher/launcher_config.hpp"
#include "corvane/launcher/prepare.hpp"
#include "corvane/launcher/prepare_steps.hpp"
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

#include <unistd.h>

namespace fs = std::filesystem;
namespace launcher = corvane::launcher;
using Clock = std::chrono::steady_clock;
using fakes::Reply;

namespace {

// The Java path is fixed; main checks that it exists before any files are generated, and prepare()
// hands it to the launcher as java_path.
constexpr const char* kJava = "/usr/lib/jvm/java-17-openjdk-amd64/bin/java";
constexpr const char* kVersion = "bench-1.0";

// The fields stand in the order of the command-line arguments, and main fills them through an
// array of pointers in that same order.
struct Sizes {
  std::size_t assets = 4000;
  std::size_t asset_bytes = 4000;
  std::size_t libraries = 60;
  std::size_t library_bytes = 256 * 1024;
  std::size_t client_bytes = 20u << 20;
};

// The fake hosts: manifest, version document, asset index, objects,
// libraries, client jar; every file's URL in `urls`.
struct FakeVersion {
  // Built before the constructor body runs, so server.url() can already give the addresses that
  // are written into the JSON documents.
  fakes::FakeServer server{fakes::ServerOptions{.threads = 4}};
  // Holds the assets, libraries and client jar, which is the list curl fetches. The manifest,
  // version document and asset index are served too, but are neither listed here nor counted in
  // total_bytes.
  std::vector<std::string> urls;
  std::size_t total_bytes = 0;

  // Works from the leaves up: the version document embeds the hashes and sizes of the asset index
  // and client jar and the whole library list, so those must be finished before it is put
  // together.
  explicit FakeVersion(const Sizes& sizes) {
    std::string index = R"({"objects":{)";
    // Kept apart from total_bytes because the document's totalSize covers the assets alone.
    std::size_t asset_total = 0;
    // With 4000 bytes asked, sizes run from 3000 to 5000: asset 0 gets 3000, asset 1 gets 3000 +
    // 7919 % 2001 = 4916. The + 1 in the modulus keeps it from being zero when the asked size is
    // 1.
    for (std::size_t i = 0; i < sizes.assets; ++i) {
      // Sizes from 3/4 to 5/4 of the asked one.
      std::size_t n = sizes.asset_bytes * 3 / 4 + (i * 7919) % (sizes.asset_bytes / 2 + 1);
      auto body = std::make_shared<const std::string>(bench::filler(n, i + 1));
      std::string hash = bench::sha1_hex(*body);
      // The index gives only hash and size, no URL, so this path must agree with the resources
      // endpoint: "/res", the first two hex digits of the hash, then the whole hash.
      std::string path = "/res/" + hash.substr(0, 2) + "/" + hash;
      server.route("GET", path, bench::octet_reply(body));
      urls.push_back(server.url(path));
      if (i) index += ',';
      index += "\"bench/asset" + std::to_string(i) + ".bin\":{\"hash\":\"" + hash + "\",\"size\":" + std::to_string(n) +
               "}";
      asset_total += n;
    }
    // The index text must not change after this point: its SHA-1 and length go into the version
    // document, and the same bytes are served at /indexes/bench.json.
    index += "}}";
    total_bytes += asset_total;

    std::string libraries = "[";
    for (std::size_t i = 0; i < sizes.libraries; ++i) {
      auto body = std::make_shared<const std::string>(bench::filler(sizes.library_bytes, 1000000 + i));
      std::string name = "lib" + std::to_string(i);
      // Follows from the coordinates: org.example:lib0:1.0 becomes
      // org/example/lib0/1.0/lib0-1.0.jar. The same string serves as route, artifact path and URL
      // tail, so the three cannot drift apart.
      std::string path = "org/example/" + name + "/1.0/" + name + "-1.0.jar";
      server.route("GET", "/lib/" + path, bench::octet_reply(body));
      urls.push_back(server.url("/lib/" + path));
      if (i) libraries += ',';
      libraries += R"({"name":"org.example:)" + name + R"(:1.0","downloads":{"artifact":{"path":")" + path +
                   R"(","sha1":")" + bench::sha1_hex(*body) + R"(","size":)" + std::to_string(body->size()) +
                   R"(,"url":")" + server.url("/lib/" + path) + R"("}}})";
      total_bytes += body->size();
    }
    libraries += "]";

    auto client = std::make_shared<const std::string>(bench::filler(sizes.client_bytes, 7));
    server.route("GET", "/client/bench.jar", bench::octet_reply(client));
    urls.push_back(server.url("/client/bench.jar"));
    total_bytes += client->size();

    const std::string document = std::string(R"({"id":")") + kVersion +
                                 R"(","type":"release","mainClass":"Hello",)"
                                 R"("minecraftArguments":"--username ${auth_player_name} --version ${version_name}",)"
                                 R"("assets":"bench","assetIndex":{"id":"bench","sha1":")" +
                                 bench::sha1_hex(index) + R"(","size":)" + std::to_string(index.size()) +
                                 R"(,"totalSize":)" + std::to_string(asset_total) + R"(,"url":")" +
                                 server.url("/indexes/bench.json") +
                                 R"("},)"
                                 R"("downloads":{"client":{"sha1":")" +
                                 bench::sha1_hex(*client) + R"(","size":)" + std::to_string(client->size()) +
                                 R"(,"url":")" + server.url("/client/bench.jar") +
                                 R"("}},)"
                                 R"("libraries":)" +
                                 libraries + "}";
    // Names the one version as both latest release and latest snapshot, and leads to the version
    // document by URL.
    const std::string manifest = std::string(R"({"latest":{"release":")") + kVersion + R"(","snapshot":")" + kVersion +
                                 R"("},"versions":[{"id":")" + kVersion + R"(","type":"release","url":")" +
                                 server.url("/v1/bench.json") + R"(","time":"t","releaseTime":"t"}]})";
    server.route("GET", "/generate_204", Reply::text(204, ""));
    server.route("GET", "/mc/manifest.json", Reply::text(200, manifest));
    server.route("GET", "/v1/bench.json", Reply::text(200, document));
    server.route("GET", "/indexes/bench.json", Reply::text(200, index));
  }

  // The paths here must match the routes set in the constructor. No route is set for runtimes.json
  // or adoptium; prepare() names an installed Java instead.
  tarnavel::app::Endpoints endpoints() const {
    tarnavel::app::Endpoints e;
    const std::string b = server.base();
    e.game.connectivity_check = b;
    e.game.version_manifest = b + "/mc/manifest.json";
    e.game.resources = b + "/res";
    e.game.libraries = b + "/lib";
    e.game.runtime_index = b + "/runtimes.json";
    e.game.adoptium = b + "/adoptium";
    return e;
  }
};

// Takes every event off the channel until the last sender is gone, so a
// preparation never waits on a full channel.
platform::runtime::Task<std::size_t> drain(launcher::LaunchChannel channel) {
  std::size_t n = 0;
  while (auto ev = co_await channel.receive()) ++n;
  co_return n;
}

// One preparation into `root`; the wall time in seconds, or a negative value
// on failure.
double prepare(const FakeVersion& fake, const fs::path& root) {
  launcher::LauncherConfig c;
  c.root = root;
  c.version = kVersion;
  c.launch_auth.player_name = "Bench";
  c.launch_auth.access_token = "0";
  c.launch_auth.uuid = "00000000000000000000000000000000";
  c.memory = {"512M", "1024M"};
  c.java.image_type = "jre";
  c.java.java_path = kJava;
  // The same limit of 10 that run_curl passes, so that the two times can be compared.
  c.download_concurrency = 10;
  c.bundle_concurrency = 4;
  c.verify_files = true;
  launcher::Launcher l(std::move(c));

  // The reader is started before the preparation, which would otherwise have nobody taking its
  // events.
  launcher::LaunchChannel channel(launcher::kLaunchChannelCapacity);
  auto drained = boost::asio::co_spawn(platform::runtime::io(), drain(channel), boost::asio::use_future);
  auto start = Clock::now();
  corvane::error::CoreResult<void> result;
  {
    // The sender lives only in this block. Were it still alive at drained.get(), drain would go on
    // waiting for events and the call would not return.
    auto sender = channel.sender();
    result = platform::runtime::block_on(
        launcher::download_game(l, sender, launcher::default_prepare_steps(fake.endpoints())));
  }
  // Taken before waiting for the reader, so emptying the rest of the channel is not counted.
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  drained.get();
  if (!result) {
    std::printf("  preparation failed: %s\n", result.error().debug().c_str());
    return -1;
  }
  return secs;
}

double run_curl(const std::vector<std::string>& urls, const fs::path& dir) {
  std::vector<bench::CurlJob> jobs;
  jobs.reserve(urls.size());
  // Files are named by their position in the list, so equal base names cannot collide, nor can a
  // number clash with curl.cfg.
  for (std::size_t i = 0; i < urls.size(); ++i) jobs.push_back({urls[i], dir / std::to_string(i)});
  return bench::run_curl(jobs, dir / "curl.cfg", 10);
}

}  // namespace

int main(int argc, char** argv) {
  Sizes sizes;
  std::size_t* fields[] = {&sizes.assets, &sizes.asset_bytes, &sizes.libraries, &sizes.library_bytes,
                           &sizes.client_bytes};
  // Five values at most; this also keeps fields[i - 1] below within its array.
  if (argc > 6) {
    std::fputs("usage: bench_prepare [ASSETS [ASSET_BYTES [LIBRARIES [LIBRARY_BYTES [CLIENT_BYTES]]]]]\n", stderr);
    return 2;
  }
  for (int i = 1; i < argc; ++i)
    if (!bench::parse_count(argv[i], *fields[i - 1])) {
      std::fprintf(stderr, "bench_prepare: not a positive number: %s\n", argv[i]);
      return 2;
    }
  if (!fs::exists(kJava)) {
    std::fprintf(stderr, "bench_prepare: no Java at %s\n", kJava);
    return 1;
  }

  FakeVersion fake(sizes);
  fs::path root = fs::temp_directory_path() / ("bench-prepare-" + std::to_string(::getpid()));
  // Clears what an earlier process with the same id may have left, since the first run must find
  // an empty directory.
  fs::remove_all(root);
  std::printf("Preparing %zu asset objects (~%zu B), %zu libraries (%zu B), client jar (%zu B): %zu files, %.1f MiB\n",
              sizes.assets, sizes.asset_bytes, sizes.libraries, sizes.library_bytes, sizes.client_bytes,
              fake.urls.size(), fake.total_bytes / 1048576.0);

  double cold = prepare(fake, root / "game");
  std::size_t cold_requests = fake.server.requests().size();
  // The log is emptied between the runs so that the second count holds the warm run's requests
  // alone.
  fake.server.clear_log();
  // Uses the same directory as the cold run, whose files are what make it warm; skipped when that
  // run failed.
  double warm = cold < 0 ? -1 : prepare(fake, root / "game");
  std::size_t warm_requests = fake.server.requests().size();
  double curl = run_curl(fake.urls, root / "curl");
  // Comes before the failure check, so the files are removed on that path too.
  fs::remove_all(root);
  if (cold < 0 || warm < 0 || curl < 0) return 1;

  std::printf("cold (empty game directory)  %8.3f s   (%zu requests)\n", cold, cold_requests);
  std::printf("warm (second run)            %8.3f s   (%zu requests)\n", warm, warm_requests);
  std::printf("curl, same files, 10 at once %8.3f s\n", curl);
  // For example, 1.5 s against curl's 2.0 s prints 0.75.
  std::printf("cold ours / curl             %8.2f\n", cold / curl);
  return 0;
}
