// The names of a manifest's entries: which entries a client keeps, the path
// check, the slash form and the category table.
#include "app/failure_kinds.hpp"
#include <algorithm>
#include <array>
#include <utility>

#include "platform/text/case.hpp"
#include "sync/sync.hpp"

namespace tarnavel::sync {
namespace {

// Maps a manifest category to a folder name. Apart from "root", the folders are the same eight
// that kManagedFolders lists, so a category added here alone would be synced into a folder the
// prune does not walk.
constexpr std::pair<std::string_view, std::string_view> kCategories[] = {
    {"root", ""},
    {"mods", "mods"},
    {"config", "config"},
    {"resourcepacks", "resourcepacks"},
    {"shaderpacks", "shaderpacks"},
    {"kubejs", "kubejs"},
    {"defaultconfigs", "defaultconfigs"},
    {"datapacks", "datapacks"},
    {"scripts", "scripts"},
};

constexpr std::string_view kReservedStems[] = {
    "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
    "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9",
};

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Cuts at the first dot, so "NUL.tar.gz" gives the stem "nul" and is reserved, while "console.txt"
// gives "console" and is not. Without a dot the whole component is the stem.
bool is_reserved_device(std::string_view component) {
  const std::string stem = platform::text::ascii_lower(component.substr(0, component.find('.')));
  return std::ranges::find(kReservedStems, stem) != std::end(kReservedStems);
}

}  // namespace

std::optional<std::string_view> category_folder(std::string_view category) {
  for (const auto& [name, folder] : kCategories)
    if (name == category) return folder;
  return std::nullopt;
}

// The pointers point into `entries`, which must outlive the result and must not be resized
// meanwhile. The match is exact, so an entry with side "Server" is kept.
std::vector<const ManifestEntry*> non_server_entries(const std::vector<ManifestEntry>& entries) {
  std::vector<const ManifestEntry*> kept;
  for (const ManifestEntry& e : entries)
    if (e.side != "server") kept.push_back(&e);
  return kept;
}

platform::Result<void> validate_manifest_path(std::string_view text) {
  auto refuse = [&] {
    return platform::fail(platform::with_failure(platform::Error("unsafe manifest filename: " + std::string(text)),
                                                 app::kinds::unsafe_file_name(std::string(text))));
  };
  if (text.find('\0') != std::string_view::npos) return refuse();
  if (!text.empty() && is_separator(text.front())) return refuse();
  bool first = true;
  // Splits by hand, since both slashes separate on every platform. For "mods\..\x" the components
  // are "mods" and "..", and the second is refused. A trailing separator only yields an empty
  // component, so "mods/" passes, and so does an empty text.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = start;
    while (end < text.size() && !is_separator(text[end])) ++end;
    std::string_view component = text.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;  // repeated separators
    if (component == ".") {
      // Only a leading "." is a component of its own; later ones vanish.
      if (first) return refuse();
      continue;
    }
    first = false;
    if (component == ".." || component.find(':') != std::string_view::npos || is_reserved_device(component))
      return refuse();
  }
  return {};
}

std::string to_forward_slashes(std::string_view text) {
  std::string out(text);
  std::ranges::replace(out, '\\', '/');
  return out;
}

}  // namespace tarnavel::sync
