/*
 * Takes the number of CPUs in the affinity mask and lowers it to the tightest cgroup v2 quota
 * found on the way from the process's own cgroup to the root. Where no quota can be read, the
 * mask's count stands; where the mask itself cannot be read, there is no answer. Nothing is
 * cached, so each call reads the files again.
 */
#include "platform/runtime/cpu_count.hpp"

#include <sched.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::runtime {
namespace {

// The cgroup v2 path of this process ("0::/path" in /proc/self/cgroup).
std::optional<std::string> own_cgroup() {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("0::")) return line.substr(3);
  return std::nullopt;
}

// The tightest quota on the way from this process's cgroup up to the root.
std::optional<unsigned> cgroup_quota() {
  auto path = own_cgroup();
  if (!path) return std::nullopt;
  std::optional<unsigned> best;
  std::string p = *path;
  while (true) {
    std::ifstream in("/sys/fs/cgroup" + (p == "/" ? std::string() : p) + "/cpu.max");
    std::string line;
    if (in && std::getline(in, line))
      if (auto n = cpus_from_cpu_max(line); n && (!best || *n < *best)) best = n;
    if (p.empty() || p == "/") break;
    auto slash = p.rfind('/');
    // "/a/b" becomes "/a" and then "/", whose file is read before the loop ends.
    p = slash == 0 || slash == std::string::npos ? "/" : p.substr(0, slash);
  }
  return best;
}

}  // namespace

std::optional<unsigned> cpus_from_cpu_max(std::string_view line) {
  auto sp = line.find(' ');
  if (sp == std::string_view::npos) return std::nullopt;
  auto q = line.substr(0, sp);
  auto per = line.substr(sp + 1);
  while (!per.empty() && (per.back() == '\n' || per.back() == ' ')) per.remove_suffix(1);
  unsigned long long quota = 0, period = 0;
  if (std::from_chars(q.data(), q.data() + q.size(), quota).ptr != q.data() + q.size()) return std::nullopt;
  if (std::from_chars(per.data(), per.data() + per.size(), period).ptr != per.data() + per.size()) return std::nullopt;
  // A number too large to parse leaves its zero in place and ends here too.
  if (period == 0 || quota == 0) return std::nullopt;
  // Rounded up: quota 150000 with period 100000 gives 2.
  auto n = (quota + period - 1) / period;
  return static_cast<unsigned>(n < 1 ? 1 : n);
}

std::optional<unsigned> available_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
  int n = CPU_COUNT(&set);
  if (n <= 0) return std::nullopt;
  unsigned cpus = static_cast<unsigned>(n);
  if (auto quota = cgroup_quota(); quota && *quota < cpus) cpus = *quota;
  return cpus;
}

}  // namespace platform::runtime
