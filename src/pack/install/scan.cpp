/*
 * Judges which of a pack's mod JARs belong on a dedicated server. The scan locks the pack's work
 * folder, downloads the server-side files into it, unpacks the overrides into a subfolder, and
 * runs the mod checker over the JARs found there. The checker's reports are grouped by JAR path
 * relative to the work folder, and each group is reduced to one verdict: "error", "unknown",
 * "client" or "both". That relative path is the key that ties pack entries, files on disk and
 * reports together, so all three must be spelled alike.
 */
#include "pack/install/scan.hpp"

#include "app/folders.hpp"
#include "modcheck/dependency.hpp"
#include "pack/curseforge/access.hpp"
#include "pack/install/archive.hpp"
#include "pack/install/download.hpp"
#include "pack/install/storage.hpp"
#include "platform/fs/folder_lock.hpp"
#include "platform/fs/walk.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/blocking.hpp"

#include <algorithm>
#include <map>
#include <set>

// Names the JSON keys of a verdict for both the encoder and the shape below. It has to be declared
// before either of them uses the type.
template <>
struct platform::json::Record<tarnavel::pack::install::ModVerdict> {
  using V = tarnavel::pack::install::ModVerdict;
  static constexpr std::string_view name = "ModVerdict";
  static constexpr auto fields = std::tuple{field("file", &V::file), field("modName", &V::mod_name),
                                            field("verdict", &V::verdict), field("reasons", &V::reasons)};
};

namespace tarnavel::pack::install {

namespace fs = std::filesystem;
using app::args::EnvSupport;
using modcheck::ModCheckReport;
using modcheck::ReportVerdict;
using platform::runtime::Task;

namespace {

constexpr std::string_view kOverridesFolder = "_ovr";

// A client-only mod with a mere warning stays client-only: it is not sent
// to the server as "both".
ReportVerdict effective_status(const ModCheckReport& r) {
  if (r.status() == ReportVerdict::Warning && r.mod.side == modcheck::ModSide::ClientOnly)
    return ReportVerdict::ClientOnly;
  return r.status();
}

// Precedence when one JAR has several reports: the highest number decides. A group of Both (0),
// ClientOnly (2) and Unknown (3) ends as "unknown".
int rank(ReportVerdict v) {
  switch (v) {
    case ReportVerdict::Error: return 4;
    case ReportVerdict::Unknown: return 3;
    case ReportVerdict::ClientOnly: return 2;
    case ReportVerdict::Warning: return 1;
    case ReportVerdict::Both:
    case ReportVerdict::ServerOnly: return 0;
  }
  return 0;
}

// Warning and ServerOnly also come out as "both", so a warning reaches the caller only through the
// reasons.
std::string verdict_text(ReportVerdict v) {
  switch (v) {
    case ReportVerdict::Error: return "error";
    case ReportVerdict::Unknown: return "unknown";
    case ReportVerdict::ClientOnly: return "client";
    default: return "both";
  }
}

// True for an empty string too; the range from "\t" to "\r" covers tab, line feed, vertical tab,
// form feed and carriage return.
bool blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

std::string report_name(const ModCheckReport& r) {
  if (!blank(r.display_name())) return r.display_name();
  if (!r.mod_id().empty()) return r.mod_id();
  return r.file_name();
}

// The report's path relative to the work folder with "/" between parts; a
// path outside it keeps its whole text.
std::string group_key(const fs::path& path, const fs::path& work) {
  // Compares the path texts without touching the disk. With work folder "/w", "/w/mods/a.jar"
  // gives "mods/a.jar", while "/x/a.jar" would start with ".." and so stays whole.
  fs::path rel = path.lexically_relative(work);
  std::string key = rel.empty() || *rel.begin() == ".." ? path.string() : rel.generic_string();
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

// Merges the reports of one JAR: names are joined with ", ", and the findings of every report are
// listed, not just those of the deciding one. `group` must not be empty, as front() is read first;
// the caller creates a group only when adding a report to it.
ModVerdict from_group(std::string file, const std::vector<const ModCheckReport*>& group) {
  ModVerdict v;
  v.file = std::move(file);
  ReportVerdict deciding = effective_status(*group.front());
  for (const auto* r : group) {
    if (!v.mod_name.empty()) v.mod_name += ", ";
    v.mod_name += report_name(*r);
    // On a tie the later report wins, which cannot change the text: the only different verdicts of
    // equal rank are Both and ServerOnly, and both read "both".
    if (rank(effective_status(*r)) >= rank(deciding)) deciding = effective_status(*r);
    for (const auto& f : r->findings) v.reasons.push_back(f.title);
  }
  v.verdict = verdict_text(deciding);
  return v;
}

// Puts the common overrides and then the server's own into the same folder, so the JARs of both
// are judged together. The first step that fails ends the unpacking.
platform::Result<void> unpack_overrides(const app::args::PackDescriptor& pack, const fs::path& work) {
  const fs::path dest = work / kOverridesFolder;
  // A fresh folder, so files a pack no longer ships are not judged again.
  TRY(fresh_folder(dest, false));
  TRY(extract_pack_archive(pack.archive_path, pack.overrides_root, dest));
  if (pack.server_overrides_root) TRY(extract_pack_archive(pack.archive_path, *pack.server_overrides_root, dest));
  return {};
}

}  // namespace

std::string mod_verdicts_json(const std::vector<ModVerdict>& verdicts) { return platform::json::encode(verdicts); }

platform::json::Value mod_verdicts_shape() { return platform::json::shape_of<std::vector<ModVerdict>>(); }

// The extension match is case-sensitive, so "a.JAR" is not found.
std::vector<fs::path> jar_files(const fs::path& root) {
  return platform::fs::paths_below(root, [](const platform::fs::DirEntry& e) {
    return e.kind != platform::fs::EntryKind::mount && fs::path(e.name).extension() == ".jar";
  });
}

// Expects the downloads and overrides to be in `work` already. Entries come out in pack order,
// followed by JARs the pack's list does not name, sorted by key.
std::vector<ModVerdict> classify_pack_mods(const app::args::PackDescriptor& pack, const fs::path& work) {
  auto loader = modcheck::parse_loader_kind(pack.meta.loader).value_or(modcheck::LoaderKind::Unknown);

  // Only the JARs the server would get: pack files it takes, and overrides.
  std::set<std::string> pack_jars;
  for (const auto& f : pack.files)
    if (f.path.ends_with(".jar") && f.env_server != EnvSupport::unsupported) {
      // The download takes "\" as a separator too, so the file lies here.
      std::string key = f.path;
      std::replace(key.begin(), key.end(), '\\', '/');
      pack_jars.insert(std::move(key));
    }
  const std::string ovr_prefix = std::string(kOverridesFolder) + "/";
  std::vector<fs::path> jars;
  // The work folder may hold JARs the server would not get, such as those of a client install;
  // they are dropped here before the check.
  for (auto& p : jar_files(work)) {
    std::string key = group_key(p, work);
    if (key.starts_with(ovr_prefix) || pack_jars.contains(key)) jars.push_back(std::move(p));
  }

  auto reports = modcheck::check_mod_jars(jars, pack.meta.mc_version, loader, modcheck::CheckSide::DedicatedServer);
  // The groups point into `reports`, which must stay alive and unchanged until the verdicts are
  // built.
  std::map<std::string, std::vector<const ModCheckReport*>> groups;
  for (const auto& r : reports) groups[group_key(r.path(), work)].push_back(&r);

  std::vector<ModVerdict> out;
  std::set<std::string> listed;
  for (const auto& f : pack.files) {
    if (!f.path.ends_with(".jar")) continue;
    listed.insert(f.path);
    // The pack's own declaration settles it; no report is looked up for such a file.
    if (f.env_server == EnvSupport::unsupported) {
      out.push_back(
          {.file = f.path, .mod_name = {}, .verdict = "client", .reasons = {"declared client-only by the pack"}});
      continue;
    }
    auto g = groups.find(f.path);
    // A listed JAR with no report, for example one that is not on disk, is "unknown" rather than
    // left out.
    if (g == groups.end())
      out.push_back({.file = f.path, .mod_name = {}, .verdict = "unknown", .reasons = {}});
    else
      out.push_back(from_group(f.path, g->second));
  }
  // Mostly JARs from the overrides, which keep their folder in the name, as in "_ovr/mods/x.jar".
  for (const auto& [key, group] : groups)
    if (!listed.contains(key)) out.push_back(from_group(key, group));
  return out;
}

Task<platform::Result<std::vector<ModVerdict>>> pack_scan_server(tarnavel::app::Endpoints endpoints,
                                                                 app::ProgressSink sink,
                                                                 app::args::PackDescriptor pack) {
  CO_TRY(data, app::app_data_dir());
  const fs::path work = pack_work_dir(data, pack.meta);
  // Downloads, overrides and the classification under the work folder's
  // lock, as the install and the deploy fill that folder.
  auto locking = platform::fs::lock_folder(work);
  // The lock is held by this local until the coroutine ends, so it also covers the blocking task
  // below.
  platform::fs::FolderLock held = co_await std::move(locking);
  held.keep_folder();
  auto downloading = download_pack_files(pack_client(endpoints), pack.files, "server", work, std::move(sink));
  // One failed download ends the scan without verdicts, so a partly filled folder is not judged.
  CO_TRYV(co_await std::move(downloading));
  // Captures by value, so the blocking task works on its own copies of the descriptor and path.
  auto judging = platform::runtime::run_blocking([=]() -> platform::Result<std::vector<ModVerdict>> {
    TRY(unpack_overrides(pack, work));
    return classify_pack_mods(pack, work);
  });
  auto verdicts = co_await std::move(judging);
  co_return verdicts;
}

}  // namespace tarnavel::pack::install
