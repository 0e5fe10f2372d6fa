// The status ping at scale and its reply parser:
//  1. COUNT concurrent status exchanges with a loopback game server that
//     waits DELAY_MS before each status, beside one ping of a dead name whose
//     resolution never answers: the median over ROUNDS runs of the wall
//     time until every live ping is back, as a multiple of the delay (1 would
//     be perfect overlap), the CPU time, and the peak number of open
//     descriptors of this process; the game servers are child processes
//     (four, each serving a quarter of the names);
//     Before those rounds, the peak memory of two roads above the idle
//     process's, with their page faults: 150 live names pinged at once,
//     then 200 pings whose lookups never answer;
//  2. decoding a 4 MiB status frame (frame to JSON to record) against a
//     plain nlohmann parse of the same JSON bytes: time ratio (ours / plain).
//
//   bench_status [COUNT [DELAY_MS [ROUNDS [PING_ROUNDS]]]]   defaults: 500, 50, 20, 7
//   (ROUNDS decodings; PING_ROUNDS runs of the pings)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/bench_files.hpp"
#include "fakes/fake_game_server.hpp"
#include "host/status_ping.hpp"
#include "platform/runtime/timer.hpp"

using Clock = std::chrono::steady_clock;
using namespace tarnavel::host;

namespace {

std::size_t open_descriptors() {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

// "bench-K.test" is the K-th loopback server; "dead.test" is a name whose
// resolution never answers (the ping's connect limit ends it).
Resolver loopback(std::vector<std::uint16_t> ports) {
  return
      [ports](std::string host,
              std::uint16_t) -> platform::runtime::Task<platform::Result<std::vector<boost::asio::ip::tcp::endpoint>>> {
        if (host == "dead.test") {
          auto wait = platform::runtime::sleep_for(std::chrono::hours(1));
          co_await std::move(wait);
        }
        std::size_t k = host.size() > 6 ? std::strtoul(host.c_str() + 6, nullptr, 10) : 0;
        co_return std::vector<boost::asio::ip::tcp::endpoint>{
            boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), ports[k % ports.size()])};
      };
}

// Starts the high-water mark over from the current resident size.
void reset_peak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

long page_faults() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt + u.ru_majflt;
}

// `count` pings of `name(i)` at once with `options`; returns once all are back.
template <class Name>
void ping_all(std::size_t count, Name name, const StatusOptions& options) {
  std::atomic<std::size_t> left{count};
  std::promise<void> all;
  for (std::size_t i = 0; i < count; ++i)
    boost::asio::co_spawn(platform::runtime::task_strand(), fetch_status(name(i), 25565, options),
                          [&](std::exception_ptr, ServerStatus) {
                            if (--left == 0) all.set_value();
                          });
  if (count > 0) all.get_future().wait();
}

// The peak memory of each road above the idle process's, the idle mark
// taken once the runtime is up.
void memory_roads(const StatusOptions& live, const StatusOptions& dead) {
  (void)platform::runtime::io();
  reset_peak();
  const long idle = bench::status_kib("VmHWM:");
  struct Road {
    const char* what;
    std::size_t count;
    const StatusOptions* options;
    bool hanging;
  } roads[] = {{"150 names pinged at once", 150, &live, false}, {"200 hanging lookups", 200, &dead, true}};
  for (const Road& road : roads) {
    reset_peak();
    const long faults = page_faults();
    const auto start = Clock::now();
    ping_all(
        road.count,
        [&](std::size_t i) {
          return road.hanging ? std::string("dead.test") : "bench-" + std::to_string(i % 4) + ".test";
        },
        *road.options);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const long peak = bench::status_kib("VmHWM:");
    std::printf(
        "  %-26s peak %.1f MiB, idle process %.1f MiB: %.1f MiB above idle (goal 64), %ld page faults, "
        "%.2f s\n",
        road.what, peak / 1024.0, idle / 1024.0, (peak - idle) / 1024.0, page_faults() - faults, wall);
  }
  std::printf("  resident now %.1f MiB\n", bench::status_kib("VmRSS:") / 1024.0);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The game server runs in a child process of its own, so that its work does
// not share this process's CPU time and threads with the pings; it serves
// until its standard input (the parent's end of a pipe) closes.
struct ServerProcess {
  pid_t pid = -1;
  int keep = -1;  // closing it ends the child
  std::uint16_t port = 0;
};

ServerProcess start_server(std::size_t delay_ms) {
  int up[2], hold[2];
  ServerProcess p;
  if (::pipe(up) != 0 || ::pipe(hold) != 0) return p;
  std::fflush(stdout);
  p.pid = ::fork();
  if (p.pid == 0) {
    ::close(up[0]);
    ::close(hold[1]);
    fakes::GameScript script;
    script.status_delay = std::chrono::milliseconds(delay_ms);
    script.status = fakes::status_frame(R"({"players":{"online":1,"max":2},"description":"bench"})");
    fakes::FakeGameServer server(script, "127.0.0.1", 4);
    std::uint16_t port = server.port();
    if (::write(up[1], &port, sizeof port) != sizeof port) ::_exit(1);
    char c;
    while (::read(hold[0], &c, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(up[1]);
  ::close(hold[0]);
  if (::read(up[0], &p.port, sizeof p.port) != sizeof p.port) p.port = 0;
  ::close(up[0]);
  p.keep = hold[1];
  return p;
}

void stop_server(ServerProcess& p) {
  if (p.keep >= 0) ::close(p.keep);
  if (p.pid > 0) ::waitpid(p.pid, nullptr, 0);
}

// Latest first: a server started later holds the pipes of the earlier ones.
void stop_servers(std::vector<ServerProcess>& servers) {
  for (auto it = servers.rbegin(); it != servers.rend(); ++it) stop_server(*it);
}

void concurrent_pings(std::size_t count, std::size_t delay_ms, std::size_t rounds, bool memory) {
  // Several server processes, each accepting its share of the pings, so that
  // one accept loop does not pace them all.
  constexpr std::size_t kServers = 4;
  std::vector<ServerProcess> servers;
  std::vector<std::uint16_t> ports;
  for (std::size_t k = 0; k < kServers; ++k) {
    servers.push_back(start_server(delay_ms));
    ports.push_back(servers.back().port);
  }
  if (std::find(ports.begin(), ports.end(), 0) != ports.end()) {
    std::printf("a game server did not start\n");
    stop_servers(servers);
    return;
  }
  StatusOptions options;
  options.resolve = loopback(ports);
  StatusOptions dead_options = options;
  dead_options.connect_limit = std::chrono::seconds(2);
  if (memory) {
    std::printf("memory of the status roads (the game servers are child processes)\n");
    memory_roads(options, dead_options);
  }

  std::vector<double> walls, cpus;
  std::size_t peak = open_descriptors(), online = 0, dead_online = 0;
  for (std::size_t r = 0; r < rounds; ++r) {
    std::atomic<bool> done{false};
    std::thread sampler([&] {
      while (!done) {
        peak = std::max(peak, open_descriptors());
        // Often enough to see the peak (every ping holds its socket through
        // the whole delay), seldom enough that listing the descriptors does
        // not weigh on the pings' own CPU time.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    auto dead = boost::asio::co_spawn(platform::runtime::task_strand(), fetch_status("dead.test", 25565, dead_options),
                                      boost::asio::use_future);
    const double cpu0 = bench::cpu_seconds(RUSAGE_SELF);
    auto start = Clock::now();
    // Each ping's time from the start until its answer, filed as it comes.
    std::vector<double> each(count);
    std::atomic<std::size_t> left{count}, up{0};
    std::promise<void> all;
    for (std::size_t i = 0; i < count; ++i)
      boost::asio::co_spawn(platform::runtime::task_strand(),
                            fetch_status("bench-" + std::to_string(i % kServers) + ".test", 25565, options),
                            [&, i](std::exception_ptr, ServerStatus status) {
                              each[i] = std::chrono::duration<double>(Clock::now() - start).count();
                              if (status.online) ++up;
                              if (--left == 0) all.set_value();
                            });
    all.get_future().wait();
    online = up;
    walls.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    std::sort(each.begin(), each.end());
    if (count > 0)
      std::printf("  round %zu: answers after %.1f ms (first), %.1f (median), %.1f (90%%), %.1f (last)\n", r + 1,
                  each.front() * 1e3, each[count / 2] * 1e3, each[count * 9 / 10] * 1e3, each.back() * 1e3);
    cpus.push_back(bench::cpu_seconds(RUSAGE_SELF) - cpu0);
    done = true;
    sampler.join();
    dead_online = dead.get().online;
  }
  const double wall = median(walls);
  std::printf("%zu concurrent pings, %zu ms status delay, one dead name beside them; median of %zu rounds\n", count,
              delay_ms, rounds);
  std::printf(
      "  online %zu of %zu (dead name online: %zu)  wall %.3f s = %.2f x the delay (goal 1.2)  cpu %.3f s  "
      "peak open descriptors %zu\n",
      online, count, dead_online, wall, wall * 1000.0 / static_cast<double>(delay_ms), median(cpus), peak);
  stop_servers(servers);
  std::printf("  the game servers' CPU time over all rounds: %.3f s (%zu processes)\n",
              bench::cpu_seconds(RUSAGE_CHILDREN), kServers);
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
    auto doc = status_from_frame(body);
    if (!doc) {
      std::printf("  decode failed: %s\n", doc.error().message().c_str());
      return;
    }
    entries = doc->player_sample->size();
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
  std::size_t count = 500, delay = 50, rounds = 20, ping_rounds = 7;
  if ((argc > 1 && !bench::parse_count(argv[1], count)) || (argc > 2 && !bench::parse_count(argv[2], delay)) ||
      (argc > 3 && std::string_view(argv[3]) != "0" && !bench::parse_count(argv[3], rounds)) ||
      (argc > 4 && !bench::parse_count(argv[4], ping_rounds))) {
    std::fprintf(stderr, "usage: bench_status [COUNT [DELAY_MS [ROUNDS [PING_ROUNDS]]]]\n");
    return 2;
  }
  if (argc > 3 && std::string_view(argv[3]) == "0") rounds = 0;
  concurrent_pings(count, delay, ping_rounds, true);
  if (rounds > 0) decode_large(rounds);
  std::printf("cpu %.3f s  ", bench::cpu_seconds(RUSAGE_SELF));
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  std::printf("peak memory %.1f MiB\n", static_cast<double>(u.ru_maxrss) / 1024.0);
  return 0;
}
