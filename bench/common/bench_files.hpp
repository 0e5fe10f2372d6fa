// Helpers the download benchmarks share: file contents that differ per
// seed, the loopback reply that serves them, and a run of the curl
// command-line tool over the same URLs for the reference time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_server.hpp"

namespace bench {

// Lower-case hex SHA-1 of `bytes`.
std::string sha1_hex(const std::string& bytes);

// `size` bytes that differ for every seed: a cheap pseudo-random fill.
std::string filler(std::size_t size, std::uint64_t seed);

// A 200 answer carrying `body` as application/octet-stream.
fakes::Reply octet_reply(std::shared_ptr<const std::string> body);

// One file for curl to fetch: its URL and where to write it.
struct CurlJob {
  std::string url;
  std::filesystem::path output;
};

// Fetches every job with `curl --parallel --parallel-max <parallel>` (no
// checks), creating output folders as needed; the config file goes to
// `config`. The wall time in seconds, or a negative value when curl failed.
double run_curl(const std::vector<CurlJob>& jobs, const std::filesystem::path& config, int parallel);

// A positive whole number from a command-line argument.
bool parse_count(const char* text, std::size_t& out);

// CPU seconds used so far by this process (RUSAGE_SELF) or by its waited-for
// children (RUSAGE_CHILDREN).
double cpu_seconds(int who);

// A figure of this process's memory from /proc/self/status ("VmHWM:",
// "VmRSS:"), in KiB; 0 when it cannot be read.
long status_kib(const char* field);

}  // namespace bench
