/*
 * Keeps a JSON record for an installed loader version, naming the files of the install with their
 * SHA-1 digests. keep_install_record gathers the digests, writes the record below "installs" and
 * then removes replaced ones; the read and find functions bring a record back, and recorded_files
 * and kept_installer turn it into paths that can be tested. A record's file is named after its id,
 * and both lookups pass over one whose name and id differ. Record reads and writes run in blocking
 * jobs, but kept_installer checks its file in the calling thread.
 */
#include "corvane/loader/install_record.hpp"

#include <fmt/format.h>

#include <set>
#include <system_error>

#include "platform/archive/paths.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/fs/atomic_file.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/fs/path_text.hpp"
#include "platform/json/codec.hpp"
#include "platform/runtime/blocking.hpp"
#include "platform/text/case.hpp"
#include "platform/text/utf8.hpp"

template <>
struct platform::json::Record<corvane::loader::RecordedFile> {
  using T = corvane::loader::RecordedFile;
  static constexpr std::string_view name = "RecordedFile";
  static constexpr auto fields = std::tuple{field("path", &T::path), field("sha1", &T::sha1)};
};

template <>
struct platform::json::Record<corvane::loader::InstallRecord> {
  using T = corvane::loader::InstallRecord;
  static constexpr std::string_view name = "InstallRecord";
  // The keys are the format on disk and differ from some member names, as "gameVersion" does from
  // game_version; changing one cuts off records already written.
  static constexpr auto fields = std::tuple{
      field("id", &T::id),
      field("gameVersion", &T::game_version),
      field("build", &T::build),
      field("installer", &T::installer).optional(),
      field("installerSha1", &T::installer_sha1).optional(),
      field("files", &T::files),
  };
};

TARNAVEL_JSON_DECLARE_CODEC(corvane::loader::RecordedFile);
TARNAVEL_JSON_DECLARE_CODEC(corvane::loader::InstallRecord);
TARNAVEL_JSON_RECORD_CODEC(corvane::loader::RecordedFile)
TARNAVEL_JSON_RECORD_CODEC(corvane::loader::InstallRecord)

namespace corvane::loader {

namespace fs = std::filesystem;
using error::LoaderError;
using platform::runtime::Task;

namespace {

fs::path records_dir(const fs::path& loader_dir) { return loader_dir / "installs"; }

// A file that cannot be read, does not decode or holds an id unfit for a file name counts as no
// record, so one damaged file does not stop a search.
std::optional<InstallRecord> read_record_file(const fs::path& file) {
  auto text = platform::fs::read_whole_file(file);
  if (!text) return std::nullopt;
  auto record = platform::json::decode<InstallRecord>(std::string_view(*text));
  if (!record || !is_plain_file_name(record->id)) return std::nullopt;
  return std::move(*record);
}

// The digest of the file at `path` as it is now; empty when it cannot be read.
std::string own_digest(const std::string& path) {
  auto digest = platform::crypto::digest_file_hex(path, platform::crypto::DigestAlgorithm::Sha1);
  return digest ? *digest : std::string();
}

// Removes the records of the same build for the same game version kept under
// another id: a profile that changed its id on reinstall leaves one record, so
// the lookup by build can never find the stale one first.
// The record files in `dir`: its regular files named "*.json", never read
// through a link.
std::vector<fs::path> record_files(const fs::path& dir) {
  std::vector<fs::path> files;
  auto handle = platform::fs::DirHandle::open(dir);
  if (!handle) return files;
  auto entries = handle->entries();
  if (!entries) return files;
  for (const platform::fs::DirEntry& entry : *entries)
    if (entry.kind == platform::fs::EntryKind::file && entry.name.ends_with(".json")) files.push_back(dir / entry.name);
  return files;
}

// Game version and build must both match. With "a" kept for 1.20.1 and build 47.2.0, a "b.json"
// for the same pair is removed, while a file that cannot be read as a record stays.
void drop_replaced_records(const fs::path& loader_dir, const InstallRecord& kept) {
  for (const fs::path& file : record_files(records_dir(loader_dir))) {
    if (file.filename() == kept.id + ".json") continue;
    auto other = read_record_file(file);
    if (other && other->game_version == kept.game_version && other->build == kept.build)
      (void)platform::fs::remove_entry_tree(file);
  }
}

}  // namespace

// The id is not checked here; callers first make sure it is a plain file name, as it could
// otherwise lead out of the folder.
fs::path install_record_path(const fs::path& loader_dir, const std::string& id) {
  return records_dir(loader_dir) / (id + ".json");
}

Task<std::optional<InstallRecord>> read_install_record(fs::path loader_dir, std::string id) {
  if (!is_plain_file_name(id)) co_return std::nullopt;
  auto job = platform::runtime::run_blocking([file = install_record_path(loader_dir, id), id] {
    auto record = read_record_file(file);
    // On a file system that ignores case, "A" would open "a.json", so the id inside has to agree.
    if (record && record->id != id) record.reset();
    return record;
  });
  auto record = co_await std::move(job);
  co_return record;
}

Task<std::optional<InstallRecord>> find_install_record(fs::path loader_dir,
                                                       std::function<bool(const InstallRecord&)> match) {
  // The job owns the folder path and `match`, so it does not depend on the caller's arguments.
  // `match` is called inside the blocking job.
  return platform::runtime::run_blocking([dir = records_dir(loader_dir), match = std::move(match)] {
    std::vector<fs::path> listed = record_files(dir);
    // Folder listings come in no fixed order; the sorted set makes the same record win each time
    // several match.
    const std::set<fs::path> files(listed.begin(), listed.end());
    std::optional<InstallRecord> found;
    for (const fs::path& file : files) {
      auto record = read_record_file(file);
      // A record lies under its own id's name.
      if (record && file.filename() == record->id + ".json" && match(*record)) {
        found = std::move(record);
        break;
      }
    }
    return found;
  });
}

MadeFiles recorded_files(const fs::path& loader_dir, const InstallRecord& record) {
  MadeFiles out;
  for (const RecordedFile& f : record.files)
    if (auto path = platform::archive::safe_join(loader_dir, f.path))
      out[platform::fs::path_text(*path)] = platform::text::ascii_lower(f.sha1);
  return out;
}

Task<LoaderExpected<void>> keep_install_record(fs::path loader_dir, InstallRecord record, MadeFiles made,
                                               std::vector<game::AssetItem> items) {
  if (!is_plain_file_name(record.id))
    co_return std::unexpected(LoaderError{LoaderError::Io{
        platform::Error(fmt::format("the loader version id '{}' is not a plain file name", record.id))}});
  // A digest in `made` outranks the downloaded item's. The item fills an empty one and adds files
  // `made` lacks: {"x.jar": ""} with an item digest "AB" gives "ab". If both are empty, the file
  // itself is hashed below.
  for (const game::AssetItem& item : items)
    if (const game::DownloadFile* file = item.if_download()) {
      std::string& sha1 = made[file->path];
      if (sha1.empty()) sha1 = platform::text::ascii_lower(file->sha1);
    }
  auto job = platform::runtime::run_blocking(
      [loader_dir, record = std::move(record), made = std::move(made)]() mutable {
        for (const auto& [path, declared] : made) {
          // The comparison is by text alone: from "/m/loader", "/m/loader/libraries/a.jar" becomes
          // "libraries/a.jar", while "/m/assets/x" becomes "../assets/x" and is left out.
          const fs::path relative = fs::path(path).lexically_relative(loader_dir);
          if (relative.empty() || *relative.begin() == "..") continue;
          std::string sha1 = declared.empty() ? own_digest(path) : declared;
          if (sha1.empty()) continue;
          record.files.push_back(RecordedFile{relative.generic_string(), std::move(sha1)});
        }
        // An installer that cannot be read is taken out of the record; the install is still
        // recorded.
        if (record.installer) {
          std::string sha1 = own_digest(platform::fs::path_text(loader_dir / "installer" / *record.installer));
          if (sha1.empty())
            record.installer.reset();
          else
            record.installer_sha1 = std::move(sha1);
        }
        auto written = platform::fs::write_file_atomic(install_record_path(loader_dir, record.id),
                                                       platform::json::encode_pretty(record));
        // Removal waits for a successful write, so a failed one leaves the older records to be
        // found.
        if (written) drop_replaced_records(loader_dir, record);
        return written;
      });
  auto written = co_await std::move(job);
  if (!written) co_return std::unexpected(LoaderError{LoaderError::Io{std::move(written).error()}});
  co_return LoaderExpected<void>{};
}

// An empty result means the record names no usable installer. Otherwise the path comes back even
// when the file is missing or wrong, so `fault` has to be looked at first.
KeptInstaller kept_installer(const fs::path& loader_dir, const InstallRecord& record) {
  if (!record.installer || !is_plain_file_name(*record.installer) || !record.installer_sha1) return {};
  KeptInstaller out{loader_dir / "installer" / *record.installer, FileFault::missing};
  out.fault = file_fault(out.path, *record.installer_sha1);
  return out;
}

}  // namespace corvane::loader
