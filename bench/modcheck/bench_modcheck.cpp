// Benchmark (not a test), over generated Forge mod JARs:
//   1. the class scan against `bsdtar -xOf JAR '*.class'` on the same files;
//   2. the whole check by tools/modcheck against `bsdtar -xOf JAR` (every
//      entry: metadata, manifest and classes) on the same files;
//   3. tools/modcheck on crafted JARs of a few hundred KiB made to expand:
//      thousands of class entries pointing at one deflated 64 MiB body, and
//      thousands of class entries each a bzip2 body of 64 MiB (the densest
//      method), against the goal of judging each in under a second.
// Ratios printed.
//   bench_modcheck [--jars N] [--classes N] [--work DIR]
#include <bzlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "modcheck/class_scan.hpp"
#include "modcheck/jar_fixture.hpp"

namespace fs = std::filesystem;

namespace {

double cpu_seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long peak_kib(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_maxrss;
}

// A class of about 1.5 KB: a handful of game and library references and
// filler constants, like a small compiled mod class.
std::string sample_class(std::size_t jar, std::size_t i) {
  modtest::ClassBuilder b;
  b.utf8("com/example/mod" + std::to_string(jar) + "/C" + std::to_string(i));
  b.utf8("java/lang/Object").class_ref(2).long_constant(i * 7919);
  b.utf8(i % 5 == 0 ? "net/minecraft/client/gui/screens/Screen" : "net/minecraft/world/level/Level");
  for (int k = 0; k < 40; ++k)
    b.utf8("field_" + std::to_string(k) + "_of_" + std::to_string(i) + "_Ljava/lang/String;");
  return b.bytes();
}

std::string bzip2(const std::string& content) {
  std::string out(content.size() / 100 + 600, '\0');
  auto size = static_cast<unsigned>(out.size());
  BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(content.data()), static_cast<unsigned>(content.size()),
                           9, 0, 0);
  out.resize(size);
  return out;
}

// A Fabric mod whose class entries are `classes` records all pointing at one
// deflated body of 64 MiB.
std::string shared_body_jar(std::size_t classes) {
  std::vector<std::string> names{"fabric.mod.json"};
  for (std::size_t i = 0; i < classes; ++i) names.push_back("p/C" + std::to_string(i) + ".class");
  return ziptest::shared_body_zip(ziptest::deflated("x", std::string(std::size_t(64) << 20, '\0')), names);
}

// A Fabric mod whose `classes` class entries each hold their own bzip2 body
// of 64 MiB of zeros.
std::string bzip2_classes_jar(std::size_t classes) {
  const std::string zeros(std::size_t(64) << 20, '\0');
  // The content itself is not kept per entry: its size and CRC are declared.
  ziptest::RawEntry body;
  body.method = 12;
  body.data = bzip2(zeros);
  body.declared_size = static_cast<std::int64_t>(zeros.size());
  body.declared_crc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
  std::vector<ziptest::RawEntry> entries{
      ziptest::deflated("fabric.mod.json", R"({"schemaVersion":1,"id":"crafted","version":"1"})")};
  for (std::size_t i = 0; i < classes; ++i) {
    entries.push_back(body);
    entries.back().name = "p/C" + std::to_string(i) + ".class";
  }
  return ziptest::build_zip(entries);
}

std::vector<std::uint8_t> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t jars = 300, classes = 500;
  fs::path work = fs::temp_directory_path() / "tarnavel-bench-modcheck";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--jars")
      jars = std::stoul(argv[i + 1]);
    else if (a == "--classes")
      classes = std::stoul(argv[i + 1]);
    else if (a == "--work")
      work = argv[i + 1];
  }
  fs::remove_all(work);
  fs::create_directories(work / "mods");
  std::vector<fs::path> files;
  for (std::size_t j = 0; j < jars; ++j) {
    const std::string id = "mod" + std::to_string(j);
    const std::string dep = j > 0 ? "mod" + std::to_string(j - 1) : "minecraft";
    std::vector<modtest::JarEntry> entries{
        {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nImplementation-Version: 1." + std::to_string(j) + "\r\n"},
        {"META-INF/mods.toml", "modLoader = \"javafml\"\nloaderVersion = \"[47,)\"\n[[mods]]\nmodId = \"" + id +
                                   "\"\nversion = \"${file.jarVersion}\"\n[[dependencies." + id +
                                   "]]\nmodId = \"minecraft\"\ntype = \"required\"\nversionRange = \"[1.20,1.21)\"\n"
                                   "[[dependencies." +
                                   id + "]]\nmodId = \"" + dep + "\"\ntype = \"required\"\nversionRange = \"[1,)\"\n"}};
    for (std::size_t i = 0; i < classes; ++i)
      entries.push_back({"com/example/C" + std::to_string(i) + ".class", sample_class(j, i)});
    char name[32];
    std::snprintf(name, sizeof name, "mod%04zu.jar", j);
    files.push_back(modtest::write_jar(work / "mods" / name, entries));
  }

  auto start = std::chrono::steady_clock::now();
  double cpu0 = cpu_seconds(RUSAGE_SELF);
  std::uint64_t scanned = 0;
  for (const auto& f : files) {
    auto jar = modcheck::open_mod_jar(read_all(f), f);
    if (jar) scanned += modcheck::scan_classes(*jar).scanned;
  }
  double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double ours_cpu = cpu_seconds(RUSAGE_SELF) - cpu0;

  start = std::chrono::steady_clock::now();
  double child0 = cpu_seconds(RUSAGE_CHILDREN);
  std::string cmd = "for f in " + ziptest::quote(work / "mods") +
                    "/*.jar; do bsdtar -xOf \"$f\" '*.class'; done >/dev/null";
  bool ok = ziptest::run(cmd);
  double ref = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double ref_cpu = cpu_seconds(RUSAGE_CHILDREN) - child0;

  std::printf("class scan: %zu JARs x %zu classes, %llu scanned\n", jars, classes,
              static_cast<unsigned long long>(scanned));
  std::printf("  ours:   %.3f s wall, %.3f s CPU, peak %ld KiB\n", ours, ours_cpu, peak_kib(RUSAGE_SELF));
  std::printf("  bsdtar: %.3f s wall, %.3f s CPU, peak %ld KiB%s\n", ref, ref_cpu, peak_kib(RUSAGE_CHILDREN),
              ok ? "" : " (failed)");
  std::printf("  ratio ours/bsdtar (wall): %.2f\n", ours / ref);

  // The whole check through the tool, as a separate process like bsdtar.
  const fs::path tool = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "modcheck";
  start = std::chrono::steady_clock::now();
  child0 = cpu_seconds(RUSAGE_CHILDREN);
  bool tool_ok = ziptest::run(ziptest::quote(tool) + " " + ziptest::quote(work / "mods") +
                              " --mc 1.20.4 --loader forge --side server >/dev/null");
  double check = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double check_cpu = cpu_seconds(RUSAGE_CHILDREN) - child0;
  start = std::chrono::steady_clock::now();
  child0 = cpu_seconds(RUSAGE_CHILDREN);
  bool all_ok = ziptest::run("for f in " + ziptest::quote(work / "mods") +
                             "/*.jar; do bsdtar -xOf \"$f\"; done >/dev/null");
  double all = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double all_cpu = cpu_seconds(RUSAGE_CHILDREN) - child0;
  std::printf("whole check (tools/modcheck): %zu JARs\n", jars);
  std::printf("  modcheck: %.3f s wall, %.3f s CPU%s\n", check, check_cpu, tool_ok ? "" : " (failed)");
  std::printf("  bsdtar:   %.3f s wall, %.3f s CPU%s\n", all, all_cpu, all_ok ? "" : " (failed)");
  std::printf("  peak of any child: %ld KiB\n", peak_kib(RUSAGE_CHILDREN));
  std::printf("  ratio modcheck/bsdtar (wall): %.2f\n", check / all);

  const std::pair<const char*, std::string> crafted[] = {
      {"one deflated body under 4000 entries", shared_body_jar(4000)},
      {"4000 bzip2 bodies", bzip2_classes_jar(4000)},
  };
  fs::create_directories(work / "crafted");
  std::printf("crafted JARs (goal: each judged in under 1 s)\n");
  for (const auto& [label, bytes] : crafted) {
    const fs::path jar = work / "crafted" / "crafted.jar";
    ziptest::write_file(jar, bytes);
    start = std::chrono::steady_clock::now();
    child0 = cpu_seconds(RUSAGE_CHILDREN);
    bool crafted_ok = ziptest::run(ziptest::quote(tool) + " " + ziptest::quote(jar) +
                                   " --mc 1.20.4 --loader fabric --side server >/dev/null");
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double t_cpu = cpu_seconds(RUSAGE_CHILDREN) - child0;
    std::printf("  %s: %zu KiB, %.3f s wall, %.3f s CPU%s\n", label, bytes.size() / 1024, t, t_cpu,
                crafted_ok ? "" : " (failed)");
  }
  fs::remove_all(work);
  return 0;
}
