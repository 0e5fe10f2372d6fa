// One preparation of a game version from an outside server, for
// bench/prepare-vs-curl: the version manifest, documents and files all live
// below BASE_URL (a loopback web server). On success it prints only its peak
// resident size ("peak-rss-kib N", read from /proc so that the memory of the
// process that started it is not counted); the script measures time and CPU.
// As the launcher, it keeps the game folder's record of good files in the
// data folder ($XDG_DATA_HOME/tarnavel).
//
//   bench_prepare_once BASE_URL GAME_DIR VERSION
//   bench_prepare_once --idle     (starts the runtime and the HTTP client, then exits)
#include "app/endpoints.hpp"
#include "app/folders.hpp"
#include "corvane/launcher/launch_event.hpp"
#include "corvane/launcher/launcher_config.hpp"
#include "corvane/launcher/prepare.hpp"
#include "corvane/launcher/prepare_steps.hpp"
#include "corvane/loader/factory.hpp"
#include "corvane/net/downloader.hpp"
#include "platform/runtime/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace launcher = corvane::launcher;

namespace {

constexpr const char* kJava = "/usr/lib/jvm/java-17-openjdk-amd64/bin/java";

// With TIMELINE set, prints when each stage's first and last event came
// (milliseconds since start) to stderr.
platform::runtime::Task<std::size_t> drain(launcher::LaunchChannel channel, bool timeline) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::map<std::string, std::pair<double, double>> seen;
  std::vector<std::string> order;
  std::size_t n = 0;
  while (auto ev = co_await channel.receive()) {
    ++n;
    if (!timeline) continue;
    std::string stage = "other";
    if (std::holds_alternative<corvane::net::DownloadFileDone>(*ev)) stage = "download";
    if (auto* b = std::get_if<corvane::net::BundleProgress>(&*ev)) stage = b->stage;
    if (auto* s = std::get_if<launcher::Stage>(&*ev)) stage = "step " + s->name;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    auto [it, fresh] = seen.try_emplace(stage, ms, ms);
    if (fresh) order.push_back(stage);
    it->second.second = ms;
  }
  for (auto& stage : order)
    std::fprintf(stderr, "%-10s %8.1f %8.1f ms\n", stage.c_str(), seen[stage].first, seen[stage].second);
  co_return n;
}

}  // namespace

// The high-water mark of this process's resident memory.
void print_peak() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) std::printf("peak-rss-kib %ld\n", std::strtol(line.c_str() + 6, nullptr, 10));
}

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--idle") {
    auto d = corvane::net::Downloader::create(30, 10, false, std::nullopt);
    print_peak();
    return d ? 0 : 1;
  }
  if (argc != 4) {
    std::fputs("usage: bench_prepare_once BASE_URL GAME_DIR VERSION | --idle\n", stderr);
    return 2;
  }
  const std::string base = argv[1];
  tarnavel::app::Endpoints e;
  e.game.connectivity_check = base;
  e.game.version_manifest = base + "/mc/manifest.json";
  e.game.resources = base + "/res";
  e.game.libraries = base + "/lib";
  e.game.runtime_index = base + "/runtimes.json";
  e.game.adoptium = base + "/adoptium";

  launcher::LauncherConfig c;
  c.root = argv[2];
  c.version = argv[3];
  c.launch_auth.player_name = "Bench";
  c.launch_auth.access_token = "0";
  c.launch_auth.uuid = "00000000000000000000000000000000";
  c.memory = {"512M", "1024M"};
  c.java.image_type = "jre";
  c.java.java_path = kJava;
  c.download_concurrency = 10;
  c.bundle_concurrency = 4;
  c.verify_files = true;
  launcher::Launcher l(std::move(c));

  launcher::LaunchChannel channel(launcher::kLaunchChannelCapacity);
  auto drained = boost::asio::co_spawn(platform::runtime::io(), drain(channel, std::getenv("TIMELINE") != nullptr),
                                       boost::asio::use_future);
  corvane::error::CoreResult<void> result;
  {
    auto sender = channel.sender();
    // The record of good files in the data folder, as the launcher keeps it.
    auto data = tarnavel::app::app_data_dir();
    auto steps = launcher::default_prepare_steps(e, data ? *data / "known-good" : std::filesystem::path());
    steps.create_loader = corvane::loader::loader_factory(corvane::loader::loader_sources(e));
    auto after_launch = steps.after_launch;
    result = platform::runtime::block_on(launcher::download_game(l, sender, std::move(steps)));
    // As a launch does once the game has started.
    if (result && after_launch) platform::runtime::block_on(after_launch());
  }
  drained.get();
  if (!result) {
    std::fprintf(stderr, "preparation failed: %s\n", result.error().debug().c_str());
    return 1;
  }
  print_peak();
  return 0;
}
