// The status ping at scale and its reply parser:
//  1. COUNT concurrent status exchanges with a loopback game server that
//     waits DELAY_MS before each status: wall time as a multiple of the
//     delay (1 would be perfect overlap) and the peak number of open
//     descriptors of this process (the fake's sockets included);
//  2. decoding a 4 MiB status frame (frame to JSON to record) against a
//     plain nlohmann parse of the same JSON bytes: time ratio (ours / plain).
//
//   bench_status [COUNT [DELAY_MS [ROUNDS]]]     defaults: 500, 50, 20
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include "common/bench_files.hpp"
#include "fakes/fake_game_server.hpp"
#include "host/status_ping.hpp"

using Clock = std::chrono::steady_clock;
using namespace tarnavel::host;

namespace {

std::size_t open_descriptors() {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    ++n;
  return n;
}

Resolver loopback(std::uint16_t port) {
  return [port](std::string, std::uint16_t)
             -> platform::runtime::Task<platform::Result<std::vector<boost::asio::ip::tcp::endpoint>>> {
    co_return std::vector<boost::asio::ip::tcp::endpoint>{
        boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port)};
  };
}

void concurrent_pings(std::size_t count, std::size_t delay_ms) {
  fakes::GameScript script;
  script.status_delay = std::chrono::milliseconds(delay_ms);
  script.status = fakes::status_frame(R"({"players":{"online":1,"max":2},"description":"bench"})");
  fakes::FakeGameServer server(script, "127.0.0.1", 4);
  StatusOptions options;
  options.resolve = loopback(server.port());

  std::atomic<bool> done{false};
  std::size_t peak = open_descriptors();
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak, open_descriptors());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  auto start = Clock::now();
  std::vector<std::future<ServerStatus>> pings;
  for (std::size_t i = 0; i < count; ++i)
    pings.push_back(boost::asio::co_spawn(platform::runtime::task_strand(), fetch_status("bench.test", 25565, options),
                                          boost::asio::use_future));
  std::size_t online = 0;
  for (auto& p : pings) online += p.get().online;
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  done = true;
  sampler.join();
  std::printf("%zu concurrent pings, %zu ms status delay\n", count, delay_ms);
  std::printf("  online %zu of %zu  wall %.3f s = %.2f x the delay  peak open descriptors %zu\n", online, count, wall,
              wall * 1000.0 / static_cast<double>(delay_ms), peak);
}

void decode_large(std::size_t rounds) {
  std::string json = R"({"version":{"name":"1.20.1","protocol":763},"players":{"online":3,"max":100,"sample":[)";
  for (std::size_t i = 0; json.size() < 4'100'000; ++i) {
    if (i) json += ',';
    json += R"({"name":"player)" + std::to_string(i) + R"(","id":"00000000-0000-0000-0000-)" +
            std::to_string(100000000000 + i) + "\"}";
  }
  json += R"(]},"description":{"text":"a large status"}})";
  // The frame body as read from the socket: packet id, JSON length, JSON.
  const std::string packet = fakes::game_varint(0) + fakes::game_varint(static_cast<std::uint32_t>(json.size())) + json;
  std::vector<std::uint8_t> body(packet.begin(), packet.end());

  double ours = 0, plain = 0;
  std::size_t entries = 0;
  for (std::size_t r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    auto doc = status_json_from_frame(body);
    if (!doc) {
      std::printf("  decode failed: %s\n", doc.error().message().c_str());
      return;
    }
    entries = status_from_json(*doc, 0).player_sample->size();
    auto t1 = Clock::now();
    auto n = nlohmann::json::parse(json);
    auto t2 = Clock::now();
    if (n.is_discarded()) return;
    ours += std::chrono::duration<double>(t1 - t0).count();
    plain += std::chrono::duration<double>(t2 - t1).count();
  }
  std::printf("decoding a %.1f MiB status (%zu sample entries), %zu rounds\n",
              static_cast<double>(body.size()) / (1 << 20), entries, rounds);
  std::printf("  ours %.3f s  plain parse %.3f s  ratio %.2f\n", ours, plain, ours / plain);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 500, delay = 50, rounds = 20;
  if ((argc > 1 && !bench::parse_count(argv[1], count)) || (argc > 2 && !bench::parse_count(argv[2], delay)) ||
      (argc > 3 && !bench::parse_count(argv[3], rounds))) {
    std::fprintf(stderr, "usage: bench_status [COUNT [DELAY_MS [ROUNDS]]]\n");
    return 2;
  }
  concurrent_pings(count, delay);
  decode_large(rounds);
  std::printf("cpu %.3f s  ", bench::cpu_seconds(RUSAGE_SELF));
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  std::printf("peak memory %.1f MiB\n", static_cast<double>(u.ru_maxrss) / 1024.0);
  return 0;
}
