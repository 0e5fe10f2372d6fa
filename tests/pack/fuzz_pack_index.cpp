// The pack index readers on arbitrary bytes: a Modrinth index and a
// CurseForge manifest. Nothing may crash; whatever decodes must write out
// as JSON that decodes again to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pack/curseforge/manifest.hpp"
#include "pack/modrinth/index.hpp"
#include "platform/json/json.hpp"

namespace {

namespace json = platform::json;

[[noreturn]] void mismatch(const char* what, std::string_view first, std::string_view again) {
  std::fprintf(stderr, "%s does not read back\nwritten: %.*s\nagain: %.*s\n", what, int(first.size()), first.data(),
               int(again.size()), again.data());
  std::abort();
}

template <class T, class Read>
void round_trip(const char* what, std::string_view text, Read read) {
  auto record = read(text);
  if (!record) return;
  const std::string written = json::encode(*record);
  auto again = read(written);
  if (!again) mismatch(what, written, platform::error_string(again.error()));
  const std::string rewritten = json::encode(*again);
  if (rewritten != written) mismatch(what, written, rewritten);
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the fuzzing engine calls it by this name
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnavel::pack;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<modrinth::MrIndex>("modrinth index", text, modrinth::decode_mr_index);
  round_trip<curseforge::CfManifest>("curseforge manifest", text, curseforge::deserialize_cf_manifest);
  if (auto manifest = curseforge::deserialize_cf_manifest(text))
    (void)json::encode(curseforge::cf_file_refs_to_pack_files(manifest->files));
  return 0;
}
