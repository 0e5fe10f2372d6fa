// Decoding a 4 MiB status frame of several shapes (frame to record) beside a
// plain parse of the same JSON bytes by nlohmann::json and by our generic
// Value reader: the best time of ROUNDS for each, the ratio to the plain
// parse, and the memory each decode adds to the frame (measured in a child
// counted by this program's operator new: the peak of the heap in use during
// the decode less what was in use before it).
//
//   bench_status_decode [ROUNDS]   default 15
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include "common/bench_files.hpp"
#include "host/status_ping.hpp"
#include "platform/json/json.hpp"

using Clock = std::chrono::steady_clock;
using namespace tarnavel::host;

namespace {
std::atomic<std::size_t> heap_now{0};
std::atomic<std::size_t> heap_peak{0};
}  // namespace

// Every allocation of the program, counted.
void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  std::size_t now = heap_now += malloc_usable_size(p);
  for (std::size_t peak = heap_peak.load(); now > peak && !heap_peak.compare_exchange_weak(peak, now);) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  heap_now -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

constexpr std::size_t kTarget = 4'194'304 - 16;  // the JSON within one frame of at most 4 MiB

// A document of the given shape: `head`, then `item(i)` joined by commas
// while it fits, then `tail`.
std::string fill(const std::string& head, const std::function<std::string(std::size_t)>& item,
                 const std::string& tail) {
  std::string json = head;
  for (std::size_t i = 0;; ++i) {
    std::string next = (i ? "," : "") + item(i);
    if (json.size() + next.size() + tail.size() > kTarget) break;
    json += next;
  }
  return json + tail;
}

struct Shape {
  const char* name;
  std::string json;
};

std::vector<Shape> shapes() {
  std::vector<Shape> out;
  const std::string players = R"({"players":{"online":3,"max":100},"description":{"text":"bench"},)";
  out.push_back({"2 million small numbers",
                 fill(
                     players + R"("favicon":[)", [](std::size_t i) { return std::to_string(i % 10); }, "]}")});
  out.push_back({"numbers as the sample", fill(R"({"players":{"online":3,"max":100,"sample":[)",
                                               [](std::size_t i) { return std::to_string(i % 10); }, "]}}")});
  out.push_back({"sample entries", fill(R"({"players":{"online":3,"max":100,"sample":[)",
                                        [](std::size_t i) {
                                          return R"({"name":"player)" + std::to_string(i) +
                                                 R"(","id":"00000000-0000-0000-0000-)" +
                                                 std::to_string(100000000000 + i) + "\"}";
                                        },
                                        "]}}")});
  out.push_back({"floats with exponents",
                 fill(
                     players + R"("favicon":[)",
                     [](std::size_t i) { return std::to_string(i % 97) + ".5e-" + std::to_string(i % 300); }, "]}")});
  out.push_back({"one long escaped string", players + R"("favicon":")" + [] {
                   std::string s;
                   while (s.size() < kTarget - 200) s += "data\\u00e9\\n\\\"x\\ud83d\\ude00 ";
                   return s;
                 }() + "\"}"});
  out.push_back(
      {"nesting 120 deep, repeated",
       fill(
           players + R"("extra":[)", [](std::size_t) { return std::string(120, '[') + std::string(120, ']'); }, "]}")});
  out.push_back({"small members",
                 fill(
                     players + R"("extra":{)",
                     [](std::size_t i) { return "\"k" + std::to_string(i) + "\":" + std::to_string(i % 3); }, "}}")});
  return out;
}

std::vector<std::uint8_t> frame_of(const std::string& json) {
  std::vector<std::uint8_t> body;
  write_varint(body, 0);
  write_varint(body, static_cast<std::uint32_t>(json.size()));
  body.insert(body.end(), json.begin(), json.end());
  return body;
}

template <class F>
double best_ms(std::size_t rounds, F&& f) {
  double best = 1e300;
  for (std::size_t r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return best;
}

long peak_kib() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The most heap memory `decode` holds at once beyond what was held before it.
double added_mib(const std::function<bool()>& decode) {
  const std::size_t before = heap_now.load();
  heap_peak = before;
  if (!decode()) return -1;
  return static_cast<double>(heap_peak.load() - before) / (1 << 20);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t rounds = 15;
  if (argc > 1 && !bench::parse_count(argv[1], rounds)) {
    std::fprintf(stderr, "usage: bench_status_decode [ROUNDS]\n");
    return 2;
  }
  std::printf("status decode (frame to record) against a plain parse of the same bytes; best of %zu rounds\n", rounds);
  std::printf("%-28s %9s %10s %12s %12s %8s %10s %10s %10s\n", "shape", "MiB", "ours ms", "nlohmann ms", "Value ms",
              "ratio", "ours +MiB", "nl. +MiB", "Value +MiB");
  const double cpu0 = bench::cpu_seconds(RUSAGE_SELF);
  for (const auto& shape : shapes()) {
    const auto frame = frame_of(shape.json);
    std::size_t sink = 0;
    bool ok = true;
    auto ours = [&] {
      auto doc = status_from_frame(frame);
      if (!doc) {
        std::printf("  %s: decode failed: %s\n", shape.name, doc.error().message().c_str());
        ok = false;
        return false;
      }
      sink += doc->player_sample ? doc->player_sample->size() : 0;
      return true;
    };
    auto plain = [&] {
      auto j = nlohmann::json::parse(shape.json, nullptr, false);
      sink += j.size();
      return !j.is_discarded();
    };
    auto generic = [&] {
      auto v = platform::json::parse(shape.json);
      sink += v.has_value();
      return v.has_value();
    };
    const double t_ours = best_ms(rounds, ours);
    const double t_plain = best_ms(rounds, plain);
    const double t_generic = best_ms(rounds, generic);
    if (!ok) continue;
    std::printf("%-28s %9.2f %10.2f %12.2f %12.2f %8.2f %10.1f %10.1f %10.1f\n", shape.name,
                static_cast<double>(frame.size()) / (1 << 20), t_ours, t_plain, t_generic, t_ours / t_plain,
                added_mib(ours), added_mib(plain), added_mib(generic));
    if (sink == 0xFFFFFFFF) std::printf("%zu\n", sink);
  }
  std::printf("cpu %.3f s  peak memory %.1f MiB\n", bench::cpu_seconds(RUSAGE_SELF) - cpu0,
              static_cast<double>(peak_kib()) / 1024.0);
  return 0;
}
