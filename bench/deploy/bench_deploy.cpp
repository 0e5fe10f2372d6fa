// Deploying an official server pack (2,000 small files and 20 of 10 MB by
// default) to the loopback file-host fake, against `bsdtar -xf` plus one
// `curl -F` upload per file from a curl config file. Each side runs as its
// own process so its peak memory is its own; prints both wall times, their
// ratio (ours / reference) and both peaks.
//
//   bench_deploy [SMALL_FILES] [LARGE_FILES]
//   bench_deploy --deploy PACK_URL MANIFEST_URL DATA_DIR   (the measured side)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include "app/http_clients.hpp"
#include "common/bench_files.hpp"
#include "fakes/file_host_fake.hpp"
#include "pack/install/deploy.hpp"
#include "platform/runtime/runtime.hpp"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

int deploy_side(const char* pack_url, const char* manifest_url, const char* data) {
  auto client = tarnavel::app::http_client_default({});
  if (!client) return 1;
  tarnavel::app::args::PackDescriptor pack;
  pack.meta.name = "bench";
  pack.meta.version = "1";
  pack.server_pack_url = pack_url;
  auto report = platform::runtime::block_on(
      tarnavel::pack::install::deploy_server_pack(*client, manifest_url, "t", data, pack, nullptr, false));
  if (!report) {
    std::fprintf(stderr, "deploy failed: %s\n", platform::error_string(report.error()).c_str());
    return 1;
  }
  std::printf("%s\n", tarnavel::pack::install::deploy_report_json(*report).c_str());
  return 0;
}

struct Run {
  double wall = -1;
  double peak_mib = 0;
};

// Runs argv to its end under /usr/bin/time, which forks it from a small
// process, so the peak memory counted is the command's own (with the
// children it waited for), not this process's.
Run run(const std::vector<std::string>& command, const fs::path& peak_file) {
  std::vector<std::string> args{"/usr/bin/time", "-f", "%M", "-o", peak_file.string()};
  args.insert(args.end(), command.begin(), command.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto t0 = Clock::now();
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {};
  int status = 0;
  ::waitpid(pid, &status, 0);
  Run r;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) r.wall = std::chrono::duration<double>(Clock::now() - t0).count();
  double kib = 0;
  std::ifstream(peak_file) >> kib;
  r.peak_mib = kib / 1024.0;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--deploy") return deploy_side(argv[2], argv[3], argv[4]);
  std::size_t small = 2000, large = 20;
  if ((argc > 1 && !bench::parse_count(argv[1], small)) || (argc > 2 && !bench::parse_count(argv[2], large))) {
    std::fprintf(stderr, "usage: bench_deploy [SMALL_FILES] [LARGE_FILES]\n");
    return 2;
  }
  const fs::path dir = fs::temp_directory_path() / ("bench-deploy-" + std::to_string(::getpid()));
  const fs::path tree = dir / "tree";
  std::vector<std::string> rels;
  for (std::size_t i = 0; i < small; ++i)
    rels.push_back("config/c" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".cfg");
  for (std::size_t i = 0; i < large; ++i) rels.push_back("mods/m" + std::to_string(i) + ".jar");
  for (std::size_t i = 0; i < rels.size(); ++i) {
    fs::create_directories((tree / rels[i]).parent_path());
    std::ofstream(tree / rels[i], std::ios::binary) << bench::filler(i < small ? 1024 : 10 << 20, i);
  }
  const fs::path zip = dir / "pack.zip";
  if (run({"/bin/sh", "-c", "cd '" + tree.string() + "' && bsdtar --format zip -cf '" + zip.string() + "' config mods"},
          dir / "zip.peak")
          .wall < 0)
    return 1;

  fakes::FakeFileHost host;
  host.serve_admin("b");
  fakes::FakeServer packs;
  std::string body;
  {
    std::ifstream in(zip, std::ios::binary);
    body.assign(std::istreambuf_iterator<char>(in), {});
  }
  packs.route("GET", "/pack.zip", bench::octet_reply(std::make_shared<const std::string>(std::move(body))));

  // The reference: extract, then one upload per file from a config file.
  const fs::path out = dir / "reference";
  fs::create_directories(out);
  {
    std::ofstream cfg(dir / "curl.cfg");
    for (const auto& rel : rels) {
      const auto slash = rel.find('/');
      if (&rel != &rels.front()) cfg << "next\n";
      cfg << "url = \"" << host.base() << "/admin/servers/b/files\"\n"
          << "header = \"Authorization: Bearer t\"\n"
          << "form = \"file=@" << (out / rel).string() << "\"\n"
          << "form = \"name=" << fs::path(rel).filename().string() << "\"\n"
          << "form = \"category=" << rel.substr(0, slash) << "\"\n"
          << "form = \"side=both\"\nform = \"required=true\"\n"
          << "form = \"relpath=" << rel.substr(slash + 1) << "\"\n"
          << "output = \"/dev/null\"\nsilent\n";
    }
  }
  Run reference = run(
      {"/bin/sh", "-c",
       "curl -s -o '" + zip.string() + ".got' " + packs.url("/pack.zip") + " && bsdtar -xf '" + zip.string() +
           ".got' -C '" + out.string() + "' && curl -K '" + (dir / "curl.cfg").string() + "'"},
      dir / "reference.peak");
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  Run ours = run(
      {self, "--deploy", packs.url("/pack.zip"), host.base() + "/servers/b/manifest", (dir / "data").string()},
      dir / "ours.peak");
  fs::remove_all(dir);
  std::printf("%zu small files and %zu of 10 MiB: %zu uploads recorded\n", small, large, host.uploads().size());
  std::printf("  ours %.3f s  bsdtar + curl %.3f s  ratio %.2f\n", ours.wall, reference.wall,
              ours.wall / reference.wall);
  std::printf("  peak memory: ours %.1f MiB  bsdtar + curl %.1f MiB\n", ours.peak_mib, reference.peak_mib);
  return ours.wall < 0 || reference.wall < 0 ? 1 : 0;
}
