// Benchmark (not a test; it never fails on a time).
//  1. extract_pack_archive of the "overrides" folder of a generated pack
//     archive (mod jars that do not compress, many small config files)
//     against `unzip -q` and `bsdtar -xf` extracting the same folder of the
//     same file.
//  2. Decoding a /mods/files answer into file records straight from the
//     text, against a tree then records, our generic Value alone and
//     nlohmann::json, one decode per child in alternating rounds (medians):
//     wall, CPU, peak memory and how far the decode raised it above the
//     answer text.
// Every measured run is its own child process, so wall time, CPU time and
// peak resident memory are that run's alone; the ratios are ours/theirs.
//   bench_pack [--archive-mb N] [--records N] [--rounds N] [--work DIR]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/bench_files.hpp"
#include "pack/curseforge/api.hpp"
#include "pack/install/archive.hpp"
#include "platform/json/json.hpp"
#include "platform/zip/tool_runner.hpp"
#include "platform/zip/zip_builder.hpp"

namespace fs = std::filesystem;

namespace {

struct Usage {
  bool ok = false;
  double wall = 0;     // seconds
  double cpu = 0;      // user + system seconds
  double peak_mb = 0;  // peak resident set
};

double tv(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Runs `body` in a child process (its exit status is the answer of `body`)
// and measures it from the parent.
Usage in_child(const std::function<int()>& body) {
  std::fflush(stdout);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int rc = body();
    std::fflush(stdout);
    ::_exit(rc);
  }
  Usage u;
  int status = 0;
  rusage ru{};
  if (pid < 0 || ::wait4(pid, &status, 0, &ru) != pid) return u;
  u.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  u.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  u.cpu = tv(ru.ru_utime) + tv(ru.ru_stime);
  u.peak_mb = static_cast<double>(ru.ru_maxrss) / 1024.0;
  return u;
}

// An outside program, run without a shell.
Usage program(std::vector<std::string> argv) {
  return in_child([&] {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    std::perror(args[0]);
    return 127;
  });
}

void print_row(const char* name, const Usage& u) {
  if (!u.ok) {
    std::printf("  %-22s failed\n", name);
    return;
  }
  std::printf("  %-22s wall %8.3f s   cpu %8.3f s   peak %8.1f MB\n", name, u.wall, u.cpu, u.peak_mb);
}

void print_ratio(const char* name, const Usage& ours, const Usage& theirs) {
  if (!ours.ok || !theirs.ok) return;
  std::printf("  ratio ours/%-11s wall %.2f   cpu %.2f   peak %.2f\n", name, ours.wall / theirs.wall,
              ours.cpu / theirs.cpu, ours.peak_mb / theirs.peak_mb);
}

// Text that compresses about as well as config files.
std::string config_text(std::size_t i, std::size_t size) {
  std::string s;
  s.reserve(size + 64);
  for (std::size_t k = i; s.size() < size; ++k)
    s += "option_" + std::to_string(k % 1009) + " = " + std::to_string((k * 2654435761u) % 100000) + "\n";
  s.resize(size);
  return s;
}

ziptest::RawEntry deflated_fast(std::string name, std::string content) {
  ziptest::RawEntry e;
  e.name = std::move(name);
  e.method = 8;
  e.data = ziptest::deflate_raw(content, 1);
  e.content = std::move(content);
  return e;
}

// A pack archive of about `mb` MB of content: a manifest, four fifths mod
// jars (already compressed, so random bytes) and one fifth small configs,
// all below "overrides/". Answers the file and folder counts.
std::pair<std::size_t, std::size_t> write_pack(const fs::path& file, std::size_t mb) {
  std::vector<ziptest::RawEntry> entries;
  entries.push_back(deflated_fast("manifest.json", R"({"manifestType":"minecraftModpack","overrides":"overrides"})"));
  const std::size_t total = mb << 20, jar_bytes = total / 5 * 4;
  std::size_t done = 0, i = 0, files = 0;
  while (done < jar_bytes) {
    std::size_t size = (512u << 10) + (i * 7919u) % (3u << 20);
    entries.push_back(deflated_fast("overrides/mods/mod" + std::to_string(i) + ".jar",
                                    ziptest::random_bytes(size, static_cast<unsigned>(i))));
    done += size;
    ++i;
    ++files;
  }
  for (i = 0; done < total; ++i, ++files) {
    std::size_t size = 1024 + (i * 7919u) % 40000;
    entries.push_back(
        deflated_fast("overrides/config/group" + std::to_string(i % 150) + "/settings" + std::to_string(i) + ".toml",
                      config_text(i, size)));
    done += size;
  }
  ziptest::write_file(file, ziptest::build_zip(entries));
  return {files, 150 + 2};
}

// A /mods/files answer with `count` records shaped like the service's:
// every member a file record carries, most of which the decoder skips.
std::string mods_files_answer(std::size_t count) {
  std::string s = "{\"data\":[";
  for (std::size_t i = 0; i < count; ++i) {
    const std::string id = std::to_string(4000000 + i), mod = std::to_string(200000 + i % 1777);
    if (i) s += ',';
    s += "{\"id\":" + id + ",\"gameId\":432,\"modId\":" + mod + ",\"isAvailable\":true,\"displayName\":\"Some Mod " +
         id + " [Forge 1.20.1]\",\"fileName\":\"somemod-1.20.1-" + id +
         ".jar\",\"releaseType\":" + std::to_string(1 + i % 3) + ",\"fileStatus\":4,\"hashes\":[{\"value\":\"" +
         std::string(40, "0123456789abcdef"[i % 16]) + "\",\"algo\":1},{\"value\":\"" +
         std::string(32, "fedcba9876543210"[i % 16]) +
         "\",\"algo\":2}],\"fileDate\":\"2024-05-17T12:34:56.789Z\",\"fileLength\":" + std::to_string(100000 + i * 37) +
         ",\"downloadCount\":" + std::to_string(i * 101) + ",\"fileSizeOnDisk\":" + std::to_string(200000 + i * 41);
    if (i % 10)
      s += ",\"downloadUrl\":\"https://files.example.test/files/" + id + "/somemod-1.20.1-" + id + ".jar\"";
    else
      s += ",\"downloadUrl\":null";
    s += ",\"gameVersions\":[\"1.20.1\",\"Forge\",\"Client\",\"Server\"],\"sortableGameVersions\":["
         "{\"gameVersionName\":\"1.20.1\",\"gameVersionPadded\":\"0000000001.0000000020.0000000001\","
         "\"gameVersion\":\"1.20.1\",\"gameVersionReleaseDate\":\"2023-06-12T00:00:00Z\",\"gameVersionTypeId\":75125},"
         "{\"gameVersionName\":\"Forge\",\"gameVersionPadded\":\"0\",\"gameVersion\":\"\","
         "\"gameVersionReleaseDate\":\"2022-10-01T00:00:00Z\",\"gameVersionTypeId\":68441}],"
         "\"dependencies\":[{\"modId\":" +
         std::to_string(300000 + i % 97) + ",\"relationType\":3},{\"modId\":" + std::to_string(310000 + i % 89) +
         ",\"relationType\":2}],\"alternateFileId\":0,\"isServerPack\":" + (i % 50 == 0 ? "true" : "false") +
         ",\"serverPackFileId\":" + std::to_string(5000000 + i) +
         ",\"isEarlyAccessContent\":false,\"fileFingerprint\":" + std::to_string(1000000000ull + i * 7777) +
         ",\"modules\":[";
    for (int m = 0; m < 15; ++m)
      s += std::string(m ? "," : "") + "{\"name\":\"com/example/somemod/module" + std::to_string(m) +
           "\",\"fingerprint\":" + std::to_string(2000000000ull + i * 13 + m) + "}";
    s += "]}";
  }
  s += "],\"pagination\":null}";
  return s;
}

struct Decoding {
  bool ok = false;
  double wall_ms = 0, cpu_ms = 0;  // one decode
  double peak_mb = 0;              // the child's peak, the answer text included
  double growth_mb = 0;            // how far the decode raised it above the text
};

// In a child process: reads the answer, resets the peak-memory mark, decodes
// once with `decode` (a record count, or negative on failure) and sends its
// figures back through a pipe.
Decoding decode_in_child(const fs::path& file, const std::function<long(const std::string&)>& decode) {
  int fds[2];
  Decoding d;
  if (::pipe(fds) != 0) return d;
  Usage u = in_child([&] {
    ::close(fds[0]);
    const std::string doc = ziptest::read_file(file);
    if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", clear);  // the peak resident size starts again from now
      std::fclose(clear);
    }
    const long before = bench::status_kib("VmRSS:");
    rusage r0{}, r1{};
    ::getrusage(RUSAGE_SELF, &r0);
    auto start = std::chrono::steady_clock::now();
    long n = decode(doc);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::getrusage(RUSAGE_SELF, &r1);
    if (n < 0) return 1;
    double figures[4] = {wall * 1e3, (tv(r1.ru_utime) + tv(r1.ru_stime) - tv(r0.ru_utime) - tv(r0.ru_stime)) * 1e3,
                         static_cast<double>(bench::status_kib("VmHWM:")) / 1024.0,
                         static_cast<double>(bench::status_kib("VmHWM:") - before) / 1024.0};
    return ::write(fds[1], figures, sizeof figures) == sizeof figures ? 0 : 1;
  });
  ::close(fds[1]);
  double figures[4] = {};
  bool got = ::read(fds[0], figures, sizeof figures) == sizeof figures;
  ::close(fds[0]);
  if (!u.ok || !got) return d;
  return Decoding{true, figures[0], figures[1], figures[2], figures[3]};
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t archive_mb = 500, records = 5000, rounds = 7;
  fs::path work = fs::temp_directory_path() / "tarnavel-bench-pack";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--archive-mb")
      archive_mb = std::stoul(argv[i + 1]);
    else if (a == "--records")
      records = std::stoul(argv[i + 1]);
    else if (a == "--rounds")
      rounds = std::max<std::size_t>(1, std::stoul(argv[i + 1]));
    else if (a == "--work")
      work = argv[i + 1];
  }
  fs::remove_all(work);
  fs::create_directories(work);

  rusage self{};
  ::getrusage(RUSAGE_SELF, &self);
  std::printf("bench process itself: peak %.1f MB\n", static_cast<double>(self.ru_maxrss) / 1024.0);

  if (archive_mb > 0) {
    const fs::path zip = work / "pack.zip";
    // Built in a child so the parent stays small for the runs that follow.
    Usage built = in_child([&] {
      auto [files, folders] = write_pack(zip, archive_mb);
      std::printf("pack archive: %zu MB of content, %zu files in %zu folders below overrides/\n", archive_mb, files,
                  folders);
      return 0;
    });
    if (!built.ok) {
      std::fprintf(stderr, "could not write the pack archive\n");
      return 1;
    }
    std::printf("  archive %.1f MB on disk, written in %.1f s\n", static_cast<double>(fs::file_size(zip)) / (1 << 20),
                built.wall);
    // A first read puts the archive in the page cache for every contestant.
    (void)std::system(("cat " + ziptest::quote(zip) + " > /dev/null").c_str());

    Usage ours = in_child([&] {
      auto r = tarnavel::pack::install::extract_pack_archive(zip, "overrides", work / "ours");
      if (!r) {
        std::fprintf(stderr, "extraction failed: %s\n", r.error().message().c_str());
        return 1;
      }
      return 0;
    });
    fs::create_directories(work / "unzip");
    Usage unzip = program({"unzip", "-q", zip.string(), "overrides/*", "-d", (work / "unzip").string()});
    fs::create_directories(work / "bsdtar");
    Usage bsdtar = program({"bsdtar", "-xf", zip.string(), "-C", (work / "bsdtar").string(), "overrides"});
    std::printf("extract the overrides folder:\n");
    print_row("extract_pack_archive", ours);
    print_row("unzip -q", unzip);
    print_row("bsdtar -xf", bsdtar);
    print_ratio("unzip", ours, unzip);
    print_ratio("bsdtar", ours, bsdtar);
    fs::remove_all(work / "ours");
    fs::remove_all(work / "unzip");
    fs::remove_all(work / "bsdtar");
    fs::remove(zip);
  }

  if (records > 0) {
    const fs::path answer = work / "mods-files.json";
    {
      std::string doc = mods_files_answer(records);
      ziptest::write_file(answer, doc);
      std::printf("/mods/files answer: %zu records, %.2f MB; %zu rounds per run\n", records,
                  static_cast<double>(doc.size()) / (1 << 20), rounds);
    }
    struct Contestant {
      const char* name;
      std::function<long(const std::string&)> decode;
      std::vector<Decoding> runs;
    };
    std::vector<Contestant> contestants;
    contestants.push_back({"records (text)",
                           [](const std::string& doc) -> long {
                             auto r = tarnavel::pack::curseforge::parse_file_infos(doc);
                             if (!r) std::fprintf(stderr, "decode failed: %s\n", r.error().message().c_str());
                             return r ? static_cast<long>(r->size()) : -1;
                           },
                           {}});
    // A generic tree first, then records from it: the road without a
    // straight decode.
    contestants.push_back({"tree, then records",
                           [](const std::string& doc) -> long {
                             auto v = platform::json::parse(doc);
                             if (!v) return -1;
                             platform::json::Value* data = v->if_object() ? v->if_object()->find("data") : nullptr;
                             if (!data) return -1;
                             auto r = platform::json::decode_value<std::vector<tarnavel::pack::curseforge::CfFileInfo>>(
                                 *data);
                             return r ? static_cast<long>(r->size()) : -1;
                           },
                           {}});
    contestants.push_back({"generic Value only",
                           [](const std::string& doc) -> long {
                             auto v = platform::json::parse(doc);
                             if (!v) return -1;
                             platform::json::Value* data = v->if_object() ? v->if_object()->find("data") : nullptr;
                             return data && data->if_array() ? static_cast<long>(data->if_array()->size()) : -1;
                           },
                           {}});
    contestants.push_back({"nlohmann::json::parse",
                           [](const std::string& doc) -> long {
                             auto j = nlohmann::json::parse(doc);
                             return static_cast<long>(j["data"].size());
                           },
                           {}});
    for (std::size_t r = 0; r < rounds; ++r)
      for (auto& c : contestants) c.runs.push_back(decode_in_child(answer, c.decode));
    std::printf("one decode per child, medians of %zu alternating rounds:\n", rounds);
    std::printf("  %-24s %9s %9s %10s %12s\n", "", "wall ms", "cpu ms", "peak MB", "above text");
    std::vector<std::array<double, 4>> med;
    for (auto& c : contestants) {
      std::vector<double> w, u, p, g;
      bool ok = true;
      for (const auto& d : c.runs) {
        ok = ok && d.ok;
        w.push_back(d.wall_ms);
        u.push_back(d.cpu_ms);
        p.push_back(d.peak_mb);
        g.push_back(d.growth_mb);
      }
      med.push_back({median_of(w), median_of(u), median_of(p), median_of(g)});
      if (!ok)
        std::printf("  %-24s failed\n", c.name);
      else
        std::printf("  %-24s %9.2f %9.2f %10.1f %12.1f\n", c.name, med.back()[0], med.back()[1], med.back()[2],
                    med.back()[3]);
    }
    const auto& ref = med.back();
    for (std::size_t i = 0; i + 1 < med.size(); ++i)
      std::printf("  %-24s / nlohmann: wall %.2f  cpu %.2f  peak %.2f  above text %.2f\n", contestants[i].name,
                  med[i][0] / ref[0], med[i][1] / ref[1], med[i][2] / ref[2], med[i][3] / ref[3]);
    std::printf("  (goal for the records: wall 0.5, peak 1.0)\n");
  }
  fs::remove_all(work);
  return 0;
}
