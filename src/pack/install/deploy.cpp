#include "pack/install/deploy.hpp"

#include "app/failure_kinds.hpp"
#include "host/uploads.hpp"
#include "pack/install/archive.hpp"
#include "pack/install/download.hpp"
#include "pack/install/scan.hpp"
#include "pack/install/storage.hpp"
#include "platform/fs/folder_lock.hpp"
#include "platform/fs/temp_name.hpp"
#include "platform/fs/walk.hpp"
#include "platform/http/client.hpp"
#include "platform/http/fetch_file.hpp"
#include "platform/http/reason_phrase.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/blocking.hpp"
#include "platform/text/utf8.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

template <>
struct platform::json::Record<tarnavel::pack::install::DeployReport> {
  using R = tarnavel::pack::install::DeployReport;
  static constexpr std::string_view name = "DeployReport";
  static constexpr auto fields = std::tuple{
      field("uploaded", &R::uploaded),
      field("skipped", &R::skipped),
      field("modsBoth", &R::mods_both),
      field("modsServer", &R::mods_server),
      field("modsClientOnly", &R::mods_client_only),
      field("configs", &R::configs),
      field("warnings", &R::warnings),
  };
};

namespace tarnavel::pack::install {

namespace fs = std::filesystem;
using platform::Result;
using platform::runtime::Task;

std::string deploy_report_json(const DeployReport& report) { return platform::json::encode(report); }
platform::json::Value deploy_report_shape() { return platform::json::shape_of<DeployReport>(); }

namespace {

struct Split {
  std::string category;
  std::string relpath;
};

// The host folder is the first component; a top-level file goes to "root".
Split split_category(const std::string& rel) {
  auto slash = rel.find('/');
  if (slash == std::string::npos) return {"root", rel};
  return {rel.substr(0, slash), rel.substr(slash + 1)};
}

std::string side_by_category(const std::string& category) {
  return category == "resourcepacks" || category == "shaderpacks" ? "client" : "both";
}

// A path as text with slashes, ill-formed UTF-8 repaired.
std::string slash_text(const fs::path& p) {
  std::string s = platform::text::to_valid_utf8(p.string());
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// The regular files below `root`, depth first in the order the system lists
// them; links are neither followed nor kept, mount points never entered,
// our temporaries passed over.
std::vector<fs::path> walk_files(const fs::path& root) {
  return platform::fs::paths_below(root, [](const platform::fs::DirEntry& e) {
    return e.kind == platform::fs::EntryKind::file && !platform::fs::is_temporary_name(e.name);
  });
}

bool is_server_jar(const std::string& name) {
  return name == "server.jar" || (name.starts_with("minecraft_server") && name.ends_with(".jar"));
}

struct Uploader {
  platform::http::Client client;
  std::string manifest_url;
  std::string token;

  Task<Result<void>> send(std::string name, std::string category, std::string side, fs::path local, std::string relpath,
                          bool required) const {
    return host::upload_server_file(client, host::ServerFileUpload{
                                                .manifest_url = manifest_url,
                                                .access_token = token,
                                                .name = std::move(name),
                                                .category = std::move(category),
                                                .side = std::move(side),
                                                .local_path = local.string(),
                                                .relpath = std::move(relpath),
                                                .required = required,
                                            });
  }
};

// Streams the server pack into `target`; a 4xx or 5xx answer is the
// client's status error, any other answer is kept as it came, and a refused
// hop (https to plain http among them) is its refusal. The archive has no
// digest: its URL must vouch for it.
Task<Result<void>> fetch_server_pack(platform::http::Client client, std::string url, fs::path target) {
  platform::http::FileFetch job;
  job.sources.push_back(std::move(url));
  job.target = platform::http::FileTarget::at(std::move(target), true);
  job.any_status_but_errors = true;
  auto fetching = platform::http::fetch_file(client, std::move(job));
  auto fetched = co_await std::move(fetching);
  if (fetched) co_return Result<void>{};
  platform::http::FetchFailure& failure = fetched.error();
  if (failure.kind == platform::http::FetchFailure::Kind::status)
    co_return platform::fail(platform::http::status_error_text(failure.status, failure.answered_url));
  // A refused hop is told as itself; a first address no transport vouches
  // for is no pack source.
  if (failure.kind == platform::http::FetchFailure::Kind::refused && !platform::http::is_refused_hop(failure.error))
    co_return platform::fail(
        platform::with_failure(platform::Error("unsupported pack download URL"), app::kinds::pack_source()));
  // Our own file's error or the request's, as it is.
  co_return platform::fail(std::move(failure.error));
}

// One file of a deploy, in the order the uploads go: what the progress shows
// for it, and either the upload or why it stays behind.
struct Upload {
  enum class Action { upload, skip, pass };  // pass: shown, never counted
  std::string label;                         // the progress text; a warning names it
  Action action = Action::upload;
  std::string why;  // a skip's reason for its warning; empty: no warning
  std::string name, category, side, relpath;
  fs::path local;
  bool required = true;
  bool fatal = false;  // a refused upload ends the deploy rather than warns
  bool mod = false;    // counted as a mod of its side, else as a config
};

Upload skipped(std::string label, std::string why = {}) {
  Upload u;
  u.label = std::move(label);
  u.action = Upload::Action::skip;
  u.why = std::move(why);
  return u;
}

// The one upload loop: each file reported, then sent or passed over, and
// counted by how it went.
Task<Result<DeployReport>> upload_all(Uploader up, std::vector<Upload> plan, app::ProgressSink sink) {
  DeployReport report;
  const std::uint64_t total = plan.size();
  for (std::uint64_t i = 0; i < total; ++i) {
    const Upload& u = plan[i];
    app::report_progress(sink, "upload", i, total, u.label);
    if (u.action == Upload::Action::pass) continue;
    if (u.action == Upload::Action::skip) {
      if (!u.why.empty()) report.warnings.push_back(u.label + " skipped (" + u.why + ")");
      ++report.skipped;
      continue;
    }
    auto sending = up.send(u.name, u.category, u.side, u.local, u.relpath, u.required);
    auto sent = co_await std::move(sending);
    if (!sent) {
      if (u.fatal) co_return std::unexpected(sent.error().context("upload " + u.name));
      report.warnings.push_back(u.label + " skipped (" + platform::error_string(sent.error()) + ")");
      ++report.skipped;
      continue;
    }
    ++report.uploaded;
    if (!u.mod)
      ++report.configs;
    else
      ++(u.side == "client" ? report.mods_client_only : report.mods_both);
  }
  app::report_progress(sink, "done", total, total, "Deploy complete");
  co_return report;
}

// An extracted or override file sent to the folder its first component
// names, on the side that folder's files go to.
Upload folder_upload(std::string label, const fs::path& file, const std::string& rel) {
  auto [category, relpath] = split_category(rel);
  Upload u;
  u.label = std::move(label);
  u.name = slash_text(file.filename());
  u.side = side_by_category(category);
  u.mod = category == "mods" && file.extension() == ".jar";
  u.category = std::move(category);
  u.relpath = std::move(relpath);
  u.local = file;
  return u;
}

// The official server pack's files, less the server's own JAR, its versions
// and its libraries.
std::vector<Upload> official_uploads(const std::vector<fs::path>& files, const fs::path& unpacked) {
  std::vector<Upload> plan;
  plan.reserve(files.size());
  for (const fs::path& file : files) {
    std::string rel = slash_text(file.lexically_relative(unpacked));
    const bool top = rel.find('/') == std::string::npos;
    const std::string first = rel.substr(0, rel.find('/'));
    if ((top && is_server_jar(slash_text(file.filename()))) || first == "versions" || first == "libraries") {
      plan.push_back(skipped(std::move(rel)));
      continue;
    }
    Upload u = folder_upload(rel, file, rel);
    plan.push_back(std::move(u));
  }
  return plan;
}

Task<Result<DeployReport>> deploy_official(Uploader up, fs::path work, std::string url, app::ProgressSink sink) {
  app::report_progress(sink, "download", 0, 1, "Downloading official server pack");
  const fs::path archive = work / "serverpack.zip";
  const fs::path unpacked = work / "serverpack";
  CO_TRYV(co_await fetch_server_pack(up.client, std::move(url), archive));

  auto extracting = platform::runtime::run_blocking([archive, unpacked, sink]() -> Result<std::vector<fs::path>> {
    TRY(fresh_folder(unpacked));
    auto written = TRY(extract_whole_archive(archive, unpacked));
    app::report_progress(sink, "extract", 1, 1,
                         std::to_string(written) + (written == 1 ? " file" : " files") + " extracted");
    return walk_files(unpacked);
  });
  CO_TRY(files, co_await std::move(extracting));
  auto uploading = upload_all(std::move(up), official_uploads(files, unpacked), std::move(sink));
  auto done = co_await std::move(uploading);
  co_return done;
}

using app::args::EnvSupport;
using app::args::PackFile;

// The side of a judged mod; none when it is not to go up.
std::optional<std::string> side_of_verdict(const std::string& verdict, bool include_unknown) {
  if (verdict == "both") return "both";
  if (verdict == "client") return "client";
  if (verdict == "unknown" && include_unknown) return "both";
  return std::nullopt;
}

std::string side_of_file(const PackFile& f) {
  if (f.env_server == EnvSupport::unsupported) return "client";
  if (f.env_client == EnvSupport::unsupported) return "server";
  return "both";
}

std::string last_component(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string strip_prefix(const std::string& text, std::string_view prefix) {
  return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
}

// `local` (a safe_join result below `work`) relative to `work`, with "/".
std::string place_in(const fs::path& local, const fs::path& work) { return slash_text(local.lexically_relative(work)); }

bool exists_at(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// The overrides, then the server overrides over them, into an emptied "_ovr"
// so files of an earlier run or of another pack are never uploaded.
Result<void> unpack_deploy_overrides(const app::args::PackDescriptor& pack, const fs::path& ovr) {
  TRY(fresh_folder(ovr));
  auto base = extract_pack_archive(pack.archive_path, pack.overrides_root, ovr);
  if (!base) return std::unexpected(base.error().context("extract overrides"));
  if (pack.server_overrides_root) {
    auto server = extract_pack_archive(pack.archive_path, *pack.server_overrides_root, ovr);
    if (!server) return std::unexpected(server.error().context("extract server-overrides"));
  }
  return {};
}

// Brings into `work` what a deploy of the pack's own files sends: the files
// the server scan fetches, the overrides (into "_ovr"), and the client-only
// files the scan did not fetch (a failure there shows later as a missing
// file).
Task<Result<void>> gather_own_files(platform::http::Client client, fs::path work, app::args::PackDescriptor pack,
                                    app::ProgressSink sink) {
  auto downloading = download_pack_files(client, pack.files, "server", work, std::move(sink));
  CO_TRYV(co_await std::move(downloading));
  const fs::path ovr = work / "_ovr";
  auto unpacking = platform::runtime::run_blocking([pack, ovr] { return unpack_deploy_overrides(pack, ovr); });
  CO_TRYV(co_await std::move(unpacking));
  for (const auto& f : pack.files) {
    if (f.env_client == EnvSupport::unsupported || f.env_server != EnvSupport::unsupported) continue;
    auto target = safe_join(work, f.path);
    if (!target || exists_at(*target)) continue;
    auto fetching = download_with_fallback(client, f, *target);
    (void)co_await std::move(fetching);
  }
  co_return Result<void>{};
}

// What goes up of a pack's own files, with every mod judged: the pack's mods
// (a refused one ends the deploy), its other files, the JARs the scan found
// besides the pack's own (the overrides' mods), then the remaining override
// files. Runs on the blocking pool: it reads the work folder.
std::vector<Upload> own_uploads(const app::args::PackDescriptor& pack, const fs::path& work,
                                const std::vector<ModVerdict>& verdicts, bool include_unknown) {
  const fs::path ovr = work / "_ovr";
  std::map<std::string, std::string> verdict_of;
  for (const auto& v : verdicts) verdict_of.insert_or_assign(v.file, v.verdict);
  // A pack file's place in the work folder, spelled as the scan spells the
  // JARs it finds there: a path written with backslashes or empty segments
  // is still that one file, so it goes up (or is skipped) once, and the host
  // is given its plain relative path.
  std::set<std::string> pack_paths;
  for (const auto& f : pack.files) {
    pack_paths.insert(f.path);
    if (auto local = safe_join(work, f.path)) pack_paths.insert(place_in(*local, work));
  }

  std::vector<Upload> plan;
  for (const auto& f : pack.files) {
    if (!f.path.ends_with(".jar")) continue;
    auto local = safe_join(work, f.path);
    if (!local) {
      plan.push_back(skipped(f.path, "unsafe path"));
      continue;
    }
    auto found = verdict_of.find(f.path);
    if (found == verdict_of.end()) {
      plan.push_back(skipped(f.path));
      continue;
    }
    auto side = side_of_verdict(found->second, include_unknown);
    if (!side) {
      plan.push_back(skipped(f.path, found->second == "unknown" ? "unverified" : "scan error"));
      continue;
    }
    if (!exists_at(*local)) {
      plan.push_back(skipped(f.path, "download missing"));
      continue;
    }
    const std::string place = place_in(*local, work);
    Upload u;
    u.label = f.path;
    u.name = last_component(place);
    u.category = "mods";
    u.side = *side;
    u.relpath = strip_prefix(place, "mods/");
    u.local = *local;
    u.required = f.required;
    u.fatal = true;
    u.mod = true;
    plan.push_back(std::move(u));
  }

  for (const auto& f : pack.files) {
    if (f.path.ends_with(".jar")) continue;
    auto local = safe_join(work, f.path);
    if (!local || !exists_at(*local)) {
      Upload u;
      u.label = f.path;
      u.action = Upload::Action::pass;
      plan.push_back(std::move(u));
      continue;
    }
    const std::string place = place_in(*local, work);
    auto [category, relpath] = split_category(place);
    Upload u;
    u.label = f.path;
    u.name = last_component(place);
    u.category = std::move(category);
    u.side = side_of_file(f);
    u.relpath = std::move(relpath);
    u.local = *local;
    u.required = f.required;
    plan.push_back(std::move(u));
  }

  for (const auto& v : verdicts) {
    if (pack_paths.contains(v.file)) continue;
    auto side = side_of_verdict(v.verdict, include_unknown);
    auto local = work / fs::path(v.file);
    if (!side || !exists_at(local)) {
      plan.push_back(skipped(v.file));
      continue;
    }
    std::string relpath = v.file.starts_with("_ovr/mods/") ? v.file.substr(10) : strip_prefix(v.file, "mods/");
    Upload u;
    u.label = v.file;
    u.name = last_component(v.file);
    u.category = "mods";
    u.side = *side;
    u.relpath = std::move(relpath);
    u.local = std::move(local);
    u.fatal = true;
    u.mod = true;
    plan.push_back(std::move(u));
  }

  // The override files other than their mods, which went up above.
  for (auto& file : walk_files(ovr)) {
    const std::string rel = slash_text(file.lexically_relative(ovr));
    if (file.extension() == ".jar" && rel.starts_with("mods/")) continue;
    Upload u = folder_upload(rel, file, rel);
    u.mod = false;
    plan.push_back(std::move(u));
  }
  return plan;
}

Task<Result<DeployReport>> deploy_own_files(Uploader up, fs::path work, app::args::PackDescriptor pack,
                                            app::ProgressSink sink, bool include_unknown) {
  auto gathering = gather_own_files(up.client, work, pack, sink);
  CO_TRYV(co_await std::move(gathering));
  auto planning = platform::runtime::run_blocking([pack = std::move(pack), work, include_unknown] {
    return own_uploads(pack, work, classify_pack_mods(pack, work), include_unknown);
  });
  std::vector<Upload> plan = co_await std::move(planning);
  auto uploading = upload_all(std::move(up), std::move(plan), std::move(sink));
  auto done = co_await std::move(uploading);
  co_return done;
}

}  // namespace

Task<Result<DeployReport>> deploy_server_pack(platform::http::Client client, std::string manifest_url,
                                              std::string access_token, fs::path data, app::args::PackDescriptor pack,
                                              app::ProgressSink sink, bool include_unknown) {
  Uploader up{std::move(client), std::move(manifest_url), std::move(access_token)};
  const fs::path work = pack_work_dir(data, pack.meta);
  // The work folder is filled, read and uploaded from under its lock: no
  // install, scan or other deploy of the pack changes it meanwhile.
  auto locking = platform::fs::lock_folder(work);
  platform::fs::FolderLock held = co_await std::move(locking);
  held.keep_folder();
  if (pack.server_pack_url) {
    auto official = deploy_official(std::move(up), work, *pack.server_pack_url, sink);
    auto done = co_await std::move(official);
    co_return done;
  }
  auto own = deploy_own_files(std::move(up), work, std::move(pack), std::move(sink), include_unknown);
  auto done = co_await std::move(own);
  co_return done;
}

}  // namespace tarnavel::pack::install
