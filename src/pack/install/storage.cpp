/*
 * Derives the pack paths by joining names alone; the pack's name and version are joined with a
 * hyphen, then slugged as one string.
 */
#include "pack/install/storage.hpp"

#include "app/folders.hpp"

namespace tarnavel::pack::install {

std::filesystem::path packs_dir(const std::filesystem::path& base) { return base / "packs"; }

std::filesystem::path pack_work_dir(const std::filesystem::path& base, const app::args::PackMeta& meta) {
  return packs_dir(base) / app::slugify(meta.name + "-" + meta.version);
}

}  // namespace tarnavel::pack::install
