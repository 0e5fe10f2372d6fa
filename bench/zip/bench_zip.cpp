// Benchmark (not a test): extraction of a ZIP of many small files against
// `bsdtar -xf` on the same file, and SHA-1 of many files against `sha1sum`.
// Sizes are parameters so it can run small:
//   bench_zip [--extract-mb N] [--hash-mb N] [--work DIR]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/archive/archive.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/zip/tool_runner.hpp"
#include "platform/zip/zip_builder.hpp"

namespace fs = std::filesystem;

namespace {

double seconds_of(auto&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Text-like content that compresses about as well as mod and config files.
std::string small_file(std::size_t i, std::size_t size) {
  std::string s;
  // The longest line, such as "key_1008 = value 99999" with its newline, has 23 bytes, so the loop
  // overshoots size by at most 22 and the spare 64 avoid a reallocation.
  s.reserve(size + 64);
  std::size_t k = i;
  while (s.size() < size) {
    // The text depends on k alone, so each run builds the same files: k = 1 gives "key_1 = value
    // 35761". File i + 1 starts with the second line of file i.
    s += "key_" + std::to_string(k % 1009) + " = value " + std::to_string((k * 2654435761u) % 100000) + "\n";
    ++k;
  }
  s.resize(size);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t extract_mb = 200, hash_mb = 1024;
  fs::path work = fs::temp_directory_path() / "tarnavel-bench-zip";
  // Arguments are taken in pairs; a last flag without a value is ignored, as is a pair with an
  // unknown flag.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--extract-mb")
      extract_mb = std::stoul(argv[i + 1]);
    else if (a == "--hash-mb")
      hash_mb = std::stoul(argv[i + 1]);
    else if (a == "--work")
      work = argv[i + 1];
  }
  // The work folder is deleted with all it holds, here and again at the end, so --work must name
  // one that can go.
  fs::remove_all(work);
  fs::create_directories(work);

  if (extract_mb > 0) {
    std::vector<ziptest::RawEntry> entries;
    std::size_t total = 0, i = 0;
    while (total < extract_mb << 20) {
      // Sizes run from 2048 to 32047 bytes: file 0 has 2048, file 1 has 9967, file 4 wraps round
      // to 3724.
      std::size_t size = 2048 + (i * 7919) % 30000;
      entries.push_back(ziptest::deflated("root/dir" + std::to_string(i % 200) + "/file" + std::to_string(i) + ".txt",
                                          small_file(i, size)));
      total += size;
      ++i;
    }
    ziptest::write_file(work / "many.zip", ziptest::build_zip(entries));
    // The archive is on disk by now, so the uncompressed contents are released before the timing
    // starts.
    entries.clear();
    double ours = seconds_of([&] {
      auto r = platform::archive::extract_zip_stripped(work / "many.zip", work / "ours");
      if (!r) std::fprintf(stderr, "extraction failed: %s\n", platform::archive::archive_error_text(r.error()).c_str());
    });
    // bsdtar's -C needs an existing folder; it is made outside the timed part.
    fs::create_directories(work / "bsdtar");
    double theirs = seconds_of([&] {
      ziptest::run("bsdtar -xf " + ziptest::quote(work / "many.zip") + " -C " + ziptest::quote(work / "bsdtar"));
    });
    std::printf("extract %zu files, %zu MB: ours %.3f s, bsdtar %.3f s, ratio %.2f\n", i, total >> 20, ours, theirs,
                ours / theirs);
  }

  if (hash_mb > 0) {
    const std::size_t file_mb = 16;
    // The division rounds down to whole 16 MB files: 40 gives two files, and 1 to 15 still give
    // one.
    std::size_t files = std::max<std::size_t>(1, hash_mb / file_mb);
    std::string list;
    for (std::size_t f = 0; f < files; ++f) {
      fs::path p = work / ("hash" + std::to_string(f) + ".bin");
      ziptest::write_file(p, ziptest::random_bytes(file_mb << 20, static_cast<unsigned>(f)));
      list += " " + ziptest::quote(p);
    }
    double ours = seconds_of([&] {
      for (std::size_t f = 0; f < files; ++f)
        (void)platform::crypto::digest_file_hex(work / ("hash" + std::to_string(f) + ".bin"),
                                                platform::crypto::DigestAlgorithm::Sha1);
    });
    // One sha1sum process gets every path, so its start-up is paid once, not per file.
    double theirs = seconds_of([&] { ziptest::run("sha1sum" + list + " > /dev/null"); });
    std::printf("sha1 of %zu files, %zu MB: ours %.3f s, sha1sum %.3f s, ratio %.2f\n", files, files * file_mb, ours,
                theirs, ours / theirs);
  }
  fs::remove_all(work);
  return 0;
}
