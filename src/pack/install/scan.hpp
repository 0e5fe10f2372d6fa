// The server scan: the pack's server files fetched into its work folder, the
// overrides unpacked into "_ovr", and every mod JAR judged for a dedicated
// server by the mod check.
#pragma once

#include "app/args/pack_descriptor.hpp"
#include "app/endpoints.hpp"
#include "app/progress.hpp"
#include "platform/error/error.hpp"
#include "platform/runtime/runtime.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace tarnavel::pack::install {

struct ModVerdict {
  std::string file;      // the pack file's path, or the path relative to the work folder
  std::string mod_name;  // the JAR's mod names joined by ", "
  std::string verdict;   // "client", "both", "error" or "unknown"
  std::vector<std::string> reasons;

  friend bool operator==(const ModVerdict&, const ModVerdict&) = default;
};

// The list as a compact JSON array of {file, modName, verdict, reasons}.
std::string mod_verdicts_json(const std::vector<ModVerdict>& verdicts);
platform::json::Value mod_verdicts_shape();

// Every entry below `root` named "*.jar" (lower case), by the one walk:
// links listed but not followed, mount points neither listed nor entered,
// unreadable folders skipped.
std::vector<std::filesystem::path> jar_files(const std::filesystem::path& root);

// One verdict per JAR pack file, in pack order, then one per override JAR
// (under "_ovr") in path order. Other JARs in the work folder (earlier
// downloads, another pack's leftovers) are neither judged nor listed; nor
// are pack files the server does not take. Never fails.
std::vector<ModVerdict> classify_pack_mods(const app::args::PackDescriptor& pack, const std::filesystem::path& work);

// Downloads the server files, replaces "_ovr" with the pack's overrides
// (then its server overrides over them) and classifies.
platform::runtime::Task<platform::Result<std::vector<ModVerdict>>> pack_scan_server(tarnavel::app::Endpoints endpoints,
                                                                                    app::ProgressSink sink,
                                                                                    app::args::PackDescriptor pack);

}  // namespace tarnavel::pack::install
