// One run of the pack file downloads from an outside server, for
// bench/pack-download-vs-curl. LIST names one file a line: its URL, SHA-1,
// size and path below DEST, separated by spaces. On success it prints only
// its peak resident size ("peak-rss-kib N"); the script measures time and CPU.
//
//   bench_pack_download_once LIST DEST
#include "pack/install/download.hpp"
#include "platform/runtime/runtime.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

void print_peak() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) std::printf("peak-rss-kib %ld\n", std::strtol(line.c_str() + 6, nullptr, 10));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: bench_pack_download_once LIST DEST\n", stderr);
    return 2;
  }
  std::vector<tarnavel::app::args::PackFile> files;
  std::ifstream list(argv[1]);
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    std::string url, sha1, path;
    std::uint64_t size = 0;
    if (!(fields >> url >> sha1 >> size >> path)) continue;
    tarnavel::app::args::PackFile f;
    f.path = path;
    f.sha1 = sha1;
    f.size = size;
    f.urls = {url};
    files.push_back(std::move(f));
  }
  auto got = platform::runtime::block_on(
      tarnavel::pack::install::download_pack_files(platform::http::Client(), files, "client", argv[2], nullptr));
  if (!got) {
    std::fprintf(stderr, "download failed: %s\n", platform::error_string(got.error()).c_str());
    return 1;
  }
  if (got->size() != files.size()) {
    std::fprintf(stderr, "downloaded %zu of %zu files\n", got->size(), files.size());
    return 1;
  }
  print_peak();
  return 0;
}
