// Fuzz target: opens the input as a ZIP archive from memory and reads every
// entry in small chunks, with a limit, so decoders and directory parsing see
// arbitrary bytes. Nested archives are opened one level down.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/zip/archive.hpp"

namespace {

void drain(const platform::zip::Archive& zip, int depth) {
  for (std::size_t i = 0; i < zip.size() && i < 64; ++i) {
    const auto& e = zip.entries()[i];
    (void)e.is_directory();
    (void)e.is_symlink();
    auto reader = zip.open(i, 1 << 20);
    if (!reader) continue;
    std::vector<std::uint8_t> buf(4093);
    std::vector<std::uint8_t> all;
    for (;;) {
      auto n = reader->read(buf);
      if (!n || *n == 0) break;
      if (depth == 0 && all.size() < (1 << 18)) all.insert(all.end(), buf.begin(), buf.begin() + *n);
    }
    if (depth == 0 && all.size() >= 22) {
      auto inner = platform::zip::Archive::open_memory(std::move(all));
      if (inner) drain(*inner, depth + 1);
    }
  }
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the fuzzing engine calls it by this name
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  auto zip = platform::zip::Archive::open_memory(std::move(bytes));
  if (zip) drain(*zip, 0);
  return 0;
}
