#include "pack/install/client_install.hpp"

#include "app/failure_kinds.hpp"
#include "platform/fs/atomic_file.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/fs/folder_lock.hpp"
#include "app/folders.hpp"
#include "app/game_folders.hpp"
#include "pack/curseforge/access.hpp"
#include "pack/install/archive.hpp"
#include "pack/install/download.hpp"
#include "pack/install/storage.hpp"
#include "platform/fs/temp_name.hpp"
#include "platform/fs/walk.hpp"
#include "platform/runtime/blocking.hpp"

#include <algorithm>
#include <optional>
#include <set>

namespace tarnavel::pack::install {

namespace fs = std::filesystem;
using platform::runtime::Task;

namespace {

// Entries (files and folders) directly inside `folder`, our temporaries
// left out; a folder that cannot be opened or listed counts 0.
// A mount point there is judged before it is opened and counts 0: it is
// none of the pack's, and one that stopped answering is never asked.
std::uint64_t count_entries(const fs::path& parent, const std::string& name) {
  auto folder = platform::fs::DirHandle::open(parent);
  if (!folder) return 0;
  auto opened = folder->open_folder(name);
  if (!opened) return 0;
  auto entries = opened->entries();
  if (!entries) return 0;
  return static_cast<std::uint64_t>(std::ranges::count_if(
      *entries, [](const platform::fs::DirEntry& e) { return !platform::fs::is_temporary_name(e.name); }));
}

// A path's components, empty ones and "." left out.
std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  for (const fs::path& part : p)
    if (const std::string name = part.string(); !name.empty() && name != ".") out.push_back(name);
  return out;
}

fs::path relative_to(const fs::path& path, const fs::path& base) {
  fs::path rel = path.lexically_relative(base);
  if (rel.empty() || *rel.begin() == "..") return path;
  return rel;
}

// A walk below the instance that met a link, as the refusal naming where
// the link points; nothing for any other failure.
std::optional<platform::Error> link_refusal(const platform::fs::DirHandle& root, const platform::Error& e) {
  const auto* d = e.detail<platform::fs::NotAFolder>();
  if (!d || !d->link) return std::nullopt;
  return platform::with_failure(
      platform::Error(platform::fs::describe_joined(root, d->where) + "; refusing to install"),
      app::kinds::linked_folder(d->where.string()));
}

// Blocking, before anything is written: every folder the install writes
// into below the instance (the downloads' and the overrides', the latter
// read from the archive's entry list) is no link, or the whole install is
// refused. A path the steps refuse anyway (unsafe, or an unreadable
// archive) is left to fail in its turn. Only then do the leftovers of
// killed writers go.
platform::Result<void> check_instance(const app::args::PackDescriptor& pack, const fs::path& work,
                                      const fs::path& instance) {
  auto root = platform::fs::DirHandle::open(instance);
  if (!root) return platform::fail(std::move(root).error());
  std::set<fs::path> folders;
  for (const auto& file : files_for_side(pack.files, "client"))
    if (auto target = safe_join(work, file.path)) {
      fs::path rel = relative_to(*target, work);
      if (rel.is_absolute()) rel = rel.relative_path();
      folders.insert(rel.parent_path());
    }
  if (auto overrides = pack_archive_folders(pack.archive_path, pack.overrides_root))
    folders.insert(overrides->begin(), overrides->end());
  if (auto joined = platform::fs::joined_on_the_way(*root, {folders.begin(), folders.end()}))
    return platform::fail(
        platform::with_failure(platform::Error(platform::fs::describe_joined(*root, *joined) + "; refusing to install"),
                               app::kinds::linked_folder(joined->string())));
  platform::fs::remove_stale_temporaries_below(instance);
  return {};
}

// Copies the downloaded files into the instance in the order they finished,
// one "install" report after each copy; each file is put in place the one
// way (a link or a hard-linked file under its name is replaced, never
// written through).
platform::Result<void> copy_into_instance(const std::vector<fs::path>& downloaded, const fs::path& work,
                                          const fs::path& instance, const app::ProgressSink& sink) {
  auto root = platform::fs::DirHandle::open(instance);
  if (!root) return platform::fail(std::move(root).error());
  // Each folder opened (or made) once from its parent's handle for the
  // files that go into it one after the other.
  platform::fs::FolderCursor folders(std::move(*root));
  std::uint64_t copied = 0;
  for (const auto& from : downloaded) {
    fs::path rel = relative_to(from, work);
    if (rel.is_absolute()) rel = rel.relative_path();
    auto folder = folders.at(components(rel.parent_path()), true);
    if (!folder) return platform::fail(link_refusal(folders.root(), folder.error()).value_or(folder.error()));
    TRY(platform::fs::copy_file_atomic(from, **folder, rel.filename().string()));
    app::report_progress(sink, "install", ++copied, downloaded.size(), rel.generic_string());
  }
  return {};
}

}  // namespace

Task<platform::Result<app::InstanceInfo>> pack_install_client(tarnavel::app::Endpoints endpoints,
                                                              app::ProgressSink sink, app::args::PackDescriptor pack) {
  CO_TRY(data, app::app_data_dir());
  const auto& meta = pack.meta;
  const std::string slug = app::slugify(meta.name + "-" + meta.version);
  const fs::path instance = data / "instances" / slug;
  const fs::path work = pack_work_dir(data, meta);
  CO_TRYV(platform::fs::require_absolute_folder(instance, "game folder"));
  // Nothing is written under a game that is prepared or runs in the
  // instance, nor into an instance that is being deleted: the claim is
  // asked first and held until the install ends.
  auto claim = app::claim_game_folder(instance, app::ClaimKind::install);
  if (!claim) co_return platform::fail(app::claim_refused("failed to install", claim.error()));
  auto locking = platform::fs::lock_folder(instance);
  platform::fs::FolderLock held = co_await std::move(locking);
  {
    std::error_code ec;
    fs::create_directories(instance, ec);
    if (ec) co_return platform::fail("create " + instance.string() + ": " + ec.message());
    held.keep_folder();
  }

  auto checking = platform::runtime::run_blocking([=] { return check_instance(pack, work, instance); });
  CO_TRYV(co_await std::move(checking));

  // The work folder is filled and read under its own lock, as the server
  // scan and deploy fill it.
  auto locking_work = platform::fs::lock_folder(work);
  platform::fs::FolderLock work_held = co_await std::move(locking_work);
  work_held.keep_folder();
  auto downloading = download_pack_files(pack_client(endpoints), pack.files, "client", work, sink);
  CO_TRY(downloaded, co_await std::move(downloading));

  const std::string archive = pack.archive_path;
  const std::string root = pack.overrides_root;
  auto placing = platform::runtime::run_blocking([=]() -> platform::Result<std::uint64_t> {
    TRY(copy_into_instance(downloaded, work, instance, sink));
    auto extracted = extract_pack_archive(archive, root, instance);
    if (!extracted) return std::unexpected(extracted.error().context("extract overrides"));
    const std::uint64_t written = *extracted;
    app::report_progress(sink, "install", downloaded.size(), downloaded.size(),
                         "Applied " + std::to_string(written) + (written == 1 ? " override file" : " override files"));
    return count_entries(instance, "mods");
  });
  CO_TRY(mods, co_await std::move(placing));

  app::InstanceInfo info{
      .slug = slug,
      .name = meta.name,
      .version = meta.version,
      .source = meta.source,
      .source_id = meta.source_id,
      .mc_version = meta.mc_version,
      .loader = meta.loader,
      .loader_version = meta.loader_version,
      .icon_url = meta.icon_url,
      .game_dir = instance.string(),
      .mods = mods,
  };
  CO_TRY(text, app::serialize_instance_info_pretty(info));
  auto writing = platform::runtime::run_blocking(
      [path = instance / "instance.json", text] { return platform::fs::write_file_atomic(path, text); });
  CO_TRYV(co_await std::move(writing));
  co_return info;
}

}  // namespace tarnavel::pack::install
