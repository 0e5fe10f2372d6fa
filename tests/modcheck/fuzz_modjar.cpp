// Fuzz target: any bytes as a mod JAR, read for every loader: metadata
// selection and readers, nested JARs, the class scan, and the verdict.
#include <cstddef>
#include <cstdint>

#include "modcheck/selection.hpp"
#include "modcheck/verdict.hpp"

// NOLINTNEXTLINE(readability-identifier-naming): the fuzzing engine calls it by this name
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace modcheck;
  for (LoaderKind loader : {LoaderKind::Forge, LoaderKind::Fabric, LoaderKind::Unknown}) {
    auto jar = open_mod_jar(Bytes(data, data + size), "fuzz.jar");
    if (!jar) return 0;
    auto mods = detect_mod_side(*jar, loader);
    if (!mods) continue;
    for (auto& m : *mods)
      (void)explain_mod_verdict(std::move(m), ModCheckContext{"1.20.1", CheckSide::DedicatedServer, loader}, {});
  }
  return 0;
}
