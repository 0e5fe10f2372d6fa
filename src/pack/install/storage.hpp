// Where packs live under the data folder: "packs" with one work folder per
// pack and the download cache "_cache".
#pragma once

#include "app/args/pack_descriptor.hpp"

#include <filesystem>

namespace tarnavel::pack::install {

// base/packs
std::filesystem::path packs_dir(const std::filesystem::path& base);
// base/packs/<slug of "name-version">; computes only, creates nothing.
std::filesystem::path pack_work_dir(const std::filesystem::path& base, const app::args::PackMeta& meta);

}  // namespace tarnavel::pack::install
