/*
 * Produces repeatable test bytes and measures the cost of fetching them. Bodies from the fill can
 * be hashed and wrapped in replies; their URLs then go to the curl run, which writes a config file
 * and times one shell command. The functions share no state between calls.
 */
#include "common/bench_files.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <sys/resource.h>

#include "platform/crypto/digest.hpp"

namespace bench {

std::string sha1_hex(const std::string& bytes) {
  return platform::crypto::digest_hex(platform::crypto::DigestAlgorithm::Sha1, std::string_view(bytes));
}

std::string filler(std::size_t size, std::uint64_t seed) {
  std::string s(size, '\0');
  // The +1 makes seed 0 start at 1; a zero state would stay zero through the shifts and xors and
  // give only 'a'.
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>('a' + x % 26);
  }
  return s;
}

fakes::Reply octet_reply(std::shared_ptr<const std::string> body) {
  fakes::Reply r;
  r.headers = {{"Content-Type", "application/octet-stream"}};
  r.shared_body = std::move(body);
  return r;
}

double run_curl(const std::vector<CurlJob>& jobs, const std::filesystem::path& config, int parallel) {
  std::filesystem::create_directories(config.parent_path());
  {
    // The inner scope closes the stream, so the whole config is on disk before curl reads it.
    std::ofstream out(config);
    out << "create-dirs\n";
    for (const CurlJob& j : jobs) out << "url = \"" << j.url << "\"\noutput = \"" << j.output.string() << "\"\n";
  }
  std::string cmd = "curl --silent --show-error --no-progress-meter --fail --parallel --parallel-max " +
                    std::to_string(parallel) + " --config '" + config.string() + "'";
  auto start = std::chrono::steady_clock::now();
  int rc = std::system(cmd.c_str());
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (rc != 0) {
    std::printf("  curl exited with status %d\n", rc);
    return -1;
  }
  return secs;
}

bool parse_count(const char* text, std::size_t& out) {
  char* end = nullptr;
  unsigned long long v = std::strtoull(text, &end, 10);
  // Rejects empty text, trailing characters and zero: "12x" stops at the x and fails, leaving
  // `out` untouched.
  if (end == text || *end != '\0' || v == 0) return false;
  out = static_cast<std::size_t>(v);
  return true;
}

double cpu_seconds(int who) {
  rusage u{};
  ::getrusage(who, &u);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return secs(u.ru_utime) + secs(u.ru_stime);
}

long status_kib(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  // Stays 0 when no line starts with `field`. strtol skips the padding and stops at the unit, so
  // "VmRSS:   1234 kB" gives 1234.
  long kib = 0;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0) kib = std::strtol(line + n, nullptr, 10);
  std::fclose(f);
  return kib;
}

}  // namespace bench
