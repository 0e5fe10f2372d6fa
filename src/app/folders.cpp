/*
 * Derives the per-user folders from the environment and builds paths below them without touching
 * the disk. project_dirs resolves both bases through base_dir, and app_data_dir turns a missing
 * result into an error.
 */
#include "app/folders.hpp"

#include "platform/text/utf8.hpp"

#include <cstdlib>

namespace tarnavel::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kApplication = "tarnavel";

// An environment variable holding an absolute path; relative values are
// ignored as the XDG rules ask.
std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  fs::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<fs::path> base_dir(const char* xdg_var, const char* home_suffix) {
  if (auto p = absolute_env(xdg_var)) return p;
  if (auto home = absolute_env("HOME")) return *home / home_suffix;
  return std::nullopt;
}

}  // namespace

std::optional<ProjectDirs> project_dirs() {
  auto config = base_dir("XDG_CONFIG_HOME", ".config");
  auto data = base_dir("XDG_DATA_HOME", ".local/share");
  // Both or nothing: an unresolved config folder makes app_data_dir fail too, though it uses only
  // data.
  if (!config || !data) return std::nullopt;
  return ProjectDirs{*config / kApplication, *data / kApplication};
}

platform::Result<fs::path> app_data_dir() {
  auto dirs = project_dirs();
  if (!dirs) return platform::fail("cannot locate app data dir");
  return dirs->data;
}

fs::path server_instance_dir(const fs::path& base, std::string_view server_id) {
  // A slug holds only a-z, 0-9 and hyphens, so slashes or dots in an id cannot add path levels.
  return base / "instances" / ("server-" + slugify(server_id));
}

std::filesystem::path shared_store_dir(const std::filesystem::path& base) { return base / "store"; }

std::string slugify(std::string_view text) {
  std::string out;
  // Starting as true keeps leading separators from adding a hyphen: "--My  Pack!" becomes
  // "my-pack-", then "my-pack".
  bool separated = true;
  platform::text::for_each_scalar(text, [&](platform::text::Scalar scalar) {
    char32_t c = scalar.value;
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
    if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) {
      out.push_back(static_cast<char>(c));
      separated = false;
    } else if (!separated) {
      out.push_back('-');
      separated = true;
    }
  });
  // Runs are already collapsed, so one hyphen at most is left here.
  if (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "pack" : out;
}

}  // namespace tarnavel::app
