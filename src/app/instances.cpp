#include "app/instances.hpp"

#include "app/failure_kinds.hpp"
#include "platform/fs/atomic_file.hpp"
#include "app/folders.hpp"
#include "app/game_folders.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/fs/move_entry.hpp"
#include "platform/fs/temp_name.hpp"
#include "platform/fs/walk.hpp"
#include "platform/json/json.hpp"
#include "platform/store/file_store.hpp"
#include "platform/text/replace.hpp"
#include "platform/text/utf8.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

using tarnavel::app::InstanceInfo;

template <>
struct platform::json::Record<InstanceInfo> {
  static constexpr std::string_view name = "InstanceInfo";
  static constexpr auto fields = std::tuple{
      field("slug", &InstanceInfo::slug),
      field("name", &InstanceInfo::name),
      field("version", &InstanceInfo::version),
      field("source", &InstanceInfo::source),
      field("sourceId", &InstanceInfo::source_id),
      field("mcVersion", &InstanceInfo::mc_version),
      field("loader", &InstanceInfo::loader),
      field("loaderVersion", &InstanceInfo::loader_version),
      field("iconUrl", &InstanceInfo::icon_url).optional(),
      field("gameDir", &InstanceInfo::game_dir),
      field("mods", &InstanceInfo::mods),
  };
};
TARNAVEL_JSON_RECORD_CODEC(InstanceInfo)
TARNAVEL_JSON_RECORD_SHAPE(InstanceInfo)

template <>
struct platform::json::Record<tarnavel::app::KeptPlace> {
  static constexpr std::string_view name = "KeptPlace";
  static constexpr auto fields = std::tuple{
      field("place", &tarnavel::app::KeptPlace::place),
      field("path", &tarnavel::app::KeptPlace::path),
  };
};
TARNAVEL_JSON_RECORD_CODEC(tarnavel::app::KeptPlace)
TARNAVEL_JSON_RECORD_SHAPE(tarnavel::app::KeptPlace)

template <>
struct platform::json::Record<tarnavel::app::InstanceDeletion> {
  static constexpr std::string_view name = "InstanceDeletion";
  static constexpr auto fields = std::tuple{
      field("kept", &tarnavel::app::InstanceDeletion::kept),
  };
};
TARNAVEL_JSON_RECORD_CODEC(tarnavel::app::InstanceDeletion)
TARNAVEL_JSON_RECORD_SHAPE(tarnavel::app::InstanceDeletion)

template <>
struct platform::json::Record<tarnavel::app::DeletionFailure> {
  static constexpr std::string_view name = "DeletionFailure";
  static constexpr auto fields = std::tuple{
      field("slug", &tarnavel::app::DeletionFailure::slug),
      field("name", &tarnavel::app::DeletionFailure::name),
      field("path", &tarnavel::app::DeletionFailure::path),
      field("error", &tarnavel::app::DeletionFailure::error),
  };
};
TARNAVEL_JSON_RECORD_CODEC(tarnavel::app::DeletionFailure)
TARNAVEL_JSON_RECORD_SHAPE(tarnavel::app::DeletionFailure)

namespace tarnavel::app {

namespace fs = std::filesystem;
namespace json = platform::json;

namespace {

platform::Result<void> check_writable(const InstanceInfo& info) {
  if (!platform::text::is_valid_utf8(info.game_dir)) return platform::fail("path contains invalid UTF-8 characters");
  return {};
}

}  // namespace

platform::Result<InstanceInfo> deserialize_instance_info(std::string_view text) {
  return json::decode<InstanceInfo>(text);
}

platform::Result<std::string> serialize_instance_info(const InstanceInfo& info) {
  TRY(check_writable(info));
  return json::encode(info);
}

platform::Result<std::string> serialize_instance_info_pretty(const InstanceInfo& info) {
  TRY(check_writable(info));
  return json::encode_pretty(info);
}

platform::Result<std::string> instance_info_result_to_json(const platform::Result<InstanceInfo>& result) {
  if (!result) return std::unexpected(result.error());
  return serialize_instance_info(*result);
}

std::vector<InstanceInfo> read_instances(const fs::path& base) {
  std::vector<InstanceInfo> out;
  auto folder = platform::fs::DirHandle::open(base / "instances");
  if (!folder) return out;
  auto entries = folder->entries();
  if (!entries) return out;
  for (const platform::fs::DirEntry& entry : *entries) {
    if (entry.kind == platform::fs::EntryKind::file || entry.kind == platform::fs::EntryKind::other) continue;
    // An instance folder joined from elsewhere (a link, a mount) is read
    // where it leads, as the player placed it there.
    auto text = platform::fs::read_whole_file(folder->path() / entry.name / "instance.json");
    if (!text || !platform::text::is_valid_utf8(*text)) continue;
    auto info = deserialize_instance_info(*text);
    if (info) out.push_back(std::move(*info));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const InstanceInfo& a, const InstanceInfo& b) { return a.name < b.name; });
  return out;
}

bool is_valid_instance_slug(std::string_view slug) {
  if (slug.empty() || slug.size() > 128) return false;
  return std::all_of(slug.begin(), slug.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

platform::Result<std::vector<InstanceInfo>> pack_instances() {
  fs::path data = TRY(app_data_dir());
  return read_instances(data);
}

std::uint64_t instance_world_count(const InstanceInfo& info) {
  // The game folder is the record's own choice; "saves" is judged before it
  // is opened, so a mount there (which deletion keeps) is never asked.
  auto game = platform::fs::DirHandle::open(fs::path(info.game_dir));
  if (!game) return 0;
  auto saves = game->open_folder("saves");
  if (!saves) return 0;
  auto entries = saves->entries();
  if (!entries) return 0;
  return static_cast<std::uint64_t>(std::ranges::count_if(
      *entries, [](const platform::fs::DirEntry& e) { return e.kind == platform::fs::EntryKind::folder; }));
}

platform::Result<std::string> write_instance_listing(const std::vector<InstanceInfo>& list,
                                                     const std::function<void(const InstanceInfo&)>& before_each) {
  json::Array out;
  for (const InstanceInfo& info : list) {
    TRY(check_writable(info));
    if (before_each) before_each(info);
    json::Value record = json::to_value(info);
    if (auto* object = record.if_object()) object->push_back("worlds", json::Value(instance_world_count(info)));
    out.push_back(std::move(record));
  }
  return json::write(json::Value(std::move(out)));
}

json::Value instance_listing_shape() {
  json::Value entry = json::shape_of<InstanceInfo>();
  entry["record"] = "InstanceListEntry";
  entry["fields"]["worlds"] = json::shape_of<std::uint64_t>();
  return json::list_shape(std::move(entry));
}

namespace {

// Where an instance's folder goes to be removed: a folder of the data folder
// that no list reads.
constexpr const char* kBeingDeleted = "instances-being-deleted";
// Beside the moved folders: the note of a folder removed where it is
// (named "<moved name>.in-place", holding the instance's slug and, on a
// line of its own, the identity of its record), there until the removal is
// done.
constexpr std::string_view kInPlace = ".in-place";
// The instance's record, removed last: a removal that fails part way
// leaves the instance listed.
constexpr const char* kRecord = "instance.json";
// The places of the data folder the program makes, removes from or
// repairs, besides instances-being-deleted.
constexpr const char* kOwnPlaces[] = {"removed-files", "store", "store/sha1", "game-folders"};

// Made once and never destroyed, as the detached threads of the removals
// may still lock them when the process ends.
struct Pace {
  std::mutex mu;
  std::function<void()> before_each;
};

Pace& pace() {
  static Pace* const p = new Pace;
  return *p;
}

// The removals this process runs in the background, and the failures met
// after their answers.
struct Removals {
  std::mutex mu;
  std::condition_variable ended;
  int running = 0;
  std::vector<DeletionFailure> failures;
};

Removals& removals() {
  static Removals* const r = new Removals;
  return *r;
}

void run_in_background(std::function<void()> job) {
  Removals& r = removals();
  {
    std::lock_guard hold(r.mu);
    ++r.running;
  }
  std::thread([job = std::move(job)]() mutable {
    // The job goes, with the claims it holds, before its end is told.
    std::exchange(job, {})();
    Removals& done = removals();
    std::lock_guard hold(done.mu);
    --done.running;
    done.ended.notify_all();
  }).detach();
}

// A removal that failed with no answer left to give: told on the standard
// error, kept for the window's next question, and handed to `heard`.
void tell_failure(DeletionFailure failure, const DeletionFailureHeard& heard) {
  fmt::print(stderr, "cannot delete instance {} (its files are in {}): {}\n", failure.slug, failure.path,
             failure.error);
  {
    Removals& r = removals();
    std::lock_guard hold(r.mu);
    r.failures.push_back(failure);
  }
  if (heard) heard(failure);
}

// The instance's name as its record in `folder` gives it, else its slug.
std::string shown_name(const fs::path& folder, const std::string& slug) {
  if (auto text = platform::fs::read_whole_file(folder / kRecord); text && platform::text::is_valid_utf8(*text))
    if (auto info = deserialize_instance_info(*text)) return info->name;
  return slug;
}

// `step`, after the test tools' pause where one is set.
platform::fs::RemovalStep paced(platform::fs::RemovalStep step) {
  return [step = std::move(step)](const fs::path& place) {
    std::function<void()> before_each;
    {
      Pace& p = pace();
      std::lock_guard hold(p.mu);
      before_each = p.before_each;
    }
    if (before_each) before_each();
    if (step) step(place);
  };
}

// Removes the instance folder `name` of `parent` through the one walk:
// everything but its record first, then the record and the folder, so a
// removal that fails part way leaves the record where it was. The folder's
// links to shared files go with it: the store's files no other folder
// holds go too, and the ones other folders hold stay vouched for, so their
// next Play needs no hash of them. A link there goes as a link.
platform::fs::TreeRemoval remove_instance_folder(const fs::path& data, const platform::fs::DirHandle& parent,
                                                 const std::string& name, const platform::fs::RemovalStep& step) {
  platform::fs::TreeRemoval removed;
  const auto remove = [&] {
    if (auto folder = parent.open_folder(name)) {
      auto entries = folder->entries();
      if (!entries) {
        removed.outcome = platform::fail(std::move(entries).error());
        return;
      }
      for (const platform::fs::DirEntry& entry : *entries) {
        if (entry.name == kRecord) continue;
        platform::fs::TreeRemoval part = platform::fs::remove_tree_keeping_mounts(*folder, entry.name, paced(step));
        if (!part.outcome && removed.outcome) removed.outcome = std::move(part.outcome);
      }
      if (!removed.outcome) return;
    }
    removed = platform::fs::remove_tree_keeping_mounts(parent, name, paced(step));
  };
  if (auto store = platform::store::FileStore::at(shared_store_dir(data)))
    store->remove_links(remove);
  else
    remove();
  return removed;
}

// <data>/instances-being-deleted, made where missing when `make` is set;
// a link or a mount there is refused, never followed.
platform::Result<platform::fs::DirHandle> away_folder(const fs::path& data, bool make) {
  return platform::fs::open_own_folder(data, kBeingDeleted, make);
}

// Removes what was moved to <data>/instances-being-deleted/<name>, told on
// the standard error where a mount point stays.
platform::Result<void> remove_moved(const fs::path& data, const std::string& name) {
  auto away = TRY(away_folder(data, false));
  platform::fs::TreeRemoval removed = remove_instance_folder(data, away, name, {});
  for (const fs::path& place : removed.kept)
    fmt::print(stderr, "{} (in {})\n", kept_mount_note(place), (away.path() / name).string());
  return removed.outcome;
}

// The slug a moved folder's name starts with ("<slug>.<pid>-<time>-<n>").
std::string slug_of_moved(const std::string& name) { return name.substr(0, name.find('.')); }

// A name for the moved folder no other deletion uses.
std::string moved_name(const std::string& slug) {
  static std::atomic<unsigned> count{0};
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return slug + "." + std::to_string(::getpid()) + "-" +
         std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) + "-" +
         std::to_string(count.fetch_add(1));
}

bool folder_holds(const fs::path& root, const fs::path& p) {
  auto [r, k] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
  return r == root.end();
}

// "<device> <inode>" of the record in the instance folder `name` of
// `instances`, or "" where it has none: what tells the record a removal in
// place began with from one an install wrote since.
std::string record_identity(const platform::fs::DirHandle& instances, const std::string& name) {
  auto folder = instances.open_folder(name);
  struct stat st {};
  if (!folder || ::fstatat(folder->fd(), kRecord, &st, AT_SYMLINK_NOFOLLOW) != 0) return "";
  return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino);
}

// Writes the note `note` of a removal in place, before anything is removed.
platform::Result<void> write_note(const platform::fs::DirHandle& away, const std::string& note,
                                  const std::string& text) {
  platform::fs::NewFile file = TRY(away.replace_file(note));
  TRY(file.write(text));
  TRY(file.sync());
  return file.commit();
}

// Finishes the removal in place that the note `note_name` tells of: the
// instance's folder, unless it is claimed (its removal still runs, or a
// game or an install is there) or holds a record other than the one the
// removal began with (installed anew).
void finish_in_place(const fs::path& data, const platform::fs::DirHandle& away, const std::string& note_name,
                     const DeletionFailureHeard& heard) {
  auto text = platform::fs::read_whole_file(away.path() / note_name);
  const auto drop_note = [&] { (void)away.remove_file(note_name); };
  if (!text) return;
  const std::size_t line = text->find('\n');
  const std::string slug = text->substr(0, line);
  const std::string began = line == std::string::npos ? "" : text->substr(line + 1);
  if (!is_valid_instance_slug(slug)) {
    drop_note();
    return;
  }
  const fs::path target = data / "instances" / slug;
  auto claim = claim_game_folder(target, ClaimKind::deletion);
  if (!claim) return;
  auto instances = platform::fs::DirHandle::open(data / "instances");
  if (!instances) return;
  const std::string now = record_identity(*instances, slug);
  if (now.empty() || now == began) {
    const std::string name = shown_name(target, slug);
    platform::fs::TreeRemoval removed = remove_instance_folder(data, *instances, slug, {});
    for (const fs::path& place : removed.kept)
      fmt::print(stderr, "{} (in {})\n", kept_mount_note(place), target.string());
    if (!removed.outcome) {
      tell_failure({slug, name, target.string(), platform::error_string(removed.outcome.error())}, heard);
      return;
    }
  }
  drop_note();
}

// The error of a removal that failed in the moved folder `remains`, told
// where its files are back: the instance's own folder `target`.
platform::Error told_at(const platform::Error& why, const fs::path& remains, const fs::path& target) {
  std::string text = platform::error_string(why);
  platform::text::replace_all(text, remains.string(), target.string());
  platform::Error out(std::move(text));
  if (const auto* system = why.find_detail<platform::fs::SystemError>()) out = out.with_detail(*system);
  return out;
}

// A removal moved out of the list, shared by the deletion's answer and the
// thread that removes it: the answer waits for its end up to a bound, and
// the claims of both places are held until neither needs them.
struct MovedRemoval {
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;
  bool answered = false;  // the answer went before the end
  platform::Result<void> outcome;
  std::pair<GameFolderClaim, GameFolderClaim> claims;
};

}  // namespace

platform::Result<InstanceDeletion> pack_delete_instance(std::string_view slug, const platform::fs::RemovalStep& step,
                                                        const DeletionFailureHeard& heard,
                                                        std::chrono::milliseconds wait) {
  fs::path data = TRY(app_data_dir());
  if (!is_valid_instance_slug(slug)) return platform::fail("invalid instance slug");
  const fs::path instances = data / "instances";
  const std::string name(slug);
  auto folder = platform::fs::DirHandle::open(instances);
  if (!folder) return InstanceDeletion{};
  auto kind = folder->kind_of(name);
  if (!kind || *kind == platform::fs::EntryKind::missing) return InstanceDeletion{};
  const fs::path target = instances / name;
  // The refusal names what holds the folder: a game, a deletion of it
  // already under way, or an install into it.
  const auto refused = [&](ClaimKind held) {
    const std::string what = "cannot delete instance " + name;
    if (held != ClaimKind::game) return claim_refused(what, held);
    return platform::with_failure(platform::Error(what + " while its game runs"), kinds::game_running());
  };
  const auto failed = [&](const platform::Error& why) { return why.context("cannot delete instance " + name); };
  // A game folder the record names elsewhere is asked first; the instance's
  // own folder is claimed for as long as the deletion writes there, which
  // refuses it while a game is prepared or runs in it or below it.
  std::string shown = name;
  for (const InstanceInfo& info : read_instances(data)) {
    if (info.slug != slug) continue;
    shown = info.name;
    if (!info.game_dir.empty() && !folder_holds(target, info.game_dir))
      if (auto held = claim_at_or_below(info.game_dir)) return platform::fail(refused(*held));
  }
  // Emptying the mount would enter it, and keeping it would keep the whole
  // instance: the player unmounts it first.
  if (*kind == platform::fs::EntryKind::mount)
    return platform::fail("cannot delete instance " + name + ": its folder " + target.string() +
                          " is a mount point; unmount it, then delete the instance");
  auto claim = claim_game_folder(target, ClaimKind::deletion);
  if (!claim) return platform::fail(refused(claim.error()));
  // A link where the folder of removals belongs is refused, never written
  // through: nothing is moved or removed.
  auto away = away_folder(data, true);
  if (!away) return platform::fail(failed(away.error()));

  const auto mounts = platform::fs::mount_points_at_or_below(target);
  if (*kind == platform::fs::EntryKind::link || mounts.empty()) {
    // One rename takes the instance off the list; the removal goes on
    // from where no list looks, claimed both where the folder was and
    // where it went, so neither a Play nor another start's finishing of
    // unfinished removals meets it half removed.
    const std::string moved = moved_name(name);
    auto there = claim_game_folder(away->path() / moved, ClaimKind::deletion);
    if (there && platform::fs::rename_entry(*folder, name, *away, moved)) {
      auto removal = std::make_shared<MovedRemoval>();
      removal->claims = {std::move(*claim), std::move(*there)};
      const fs::path remains = away->path() / moved;
      run_in_background(
          [data, moved, removal, failure = DeletionFailure{name, shown, remains.string(), {}}, heard]() mutable {
            platform::Result<void> outcome = remove_moved(data, moved);
            bool late = false;
            {
              std::lock_guard hold(removal->mu);
              removal->ended = true;
              removal->outcome = outcome;
              late = removal->answered;
              removal->cv.notify_all();
            }
            removal.reset();
            // Answered already: the remains stay where they are, and the next
            // start tries again.
            if (late && !outcome) {
              failure.error = platform::error_string(outcome.error());
              tell_failure(std::move(failure), heard);
            }
          });
      if (step) step(remains);
      std::unique_lock hold(removal->mu);
      if (!removal->cv.wait_for(hold, wait, [&] { return removal->ended; })) {
        // Still going: the instance has left the list, and its removal goes
        // on in the background.
        removal->answered = true;
        return InstanceDeletion{};
      }
      if (removal->outcome) return InstanceDeletion{};
      // Failed within the wait: the remains, their record with them, go
      // back where they were, still claimed, so the instance stays listed.
      const platform::Error& why = removal->outcome.error();
      if (!platform::fs::rename_entry(*away, moved, *folder, name))
        return platform::fail(
            why.context("cannot delete instance " + name + " (its files stay in " + remains.string() + ")"));
      return platform::fail(failed(told_at(why, remains, target)));
    }
    // Another file system (an instances folder joined from elsewhere), or
    // no claim of the place to move it to: removed where it is, as below.
  }
  // A note beside the moved folders, written before anything goes, lets
  // the next start finish a removal this process does not; the record goes
  // last, so a removal that fails leaves the instance listed, its note kept.
  const std::string note = moved_name(name) + std::string(kInPlace);
  if (auto noted = write_note(*away, note, name + "\n" + record_identity(*folder, name)); !noted)
    return platform::fail(failed(noted.error()));
  platform::fs::TreeRemoval removed = remove_instance_folder(data, *folder, name, step);
  if (!removed.outcome) return platform::fail(failed(removed.outcome.error()));
  (void)away->remove_file(note);
  InstanceDeletion out;
  for (const fs::path& place : removed.kept)
    out.kept.push_back(KeptPlace{place.generic_string(), (place.empty() ? target : target / place).string()});
  return out;
}

void finish_deletions_in_background(DeletionFailureHeard heard) {
  run_in_background([heard = std::move(heard)] {
    auto data = app_data_dir();
    if (!data) return;
    // A link or a mount where a place of ours belongs is said at the
    // start, and left alone.
    std::string said;  // a link at "store" is said once, not again for "store/sha1"
    for (const char* place : kOwnPlaces) {
      auto opened = platform::fs::open_own_folder(*data, place);
      if (opened || !opened.error().detail<platform::fs::NotAFolder>()) continue;
      std::string text = platform::error_string(opened.error());
      if (text != said) fmt::print(stderr, "{}\n", text);
      said = std::move(text);
    }
    auto away = away_folder(*data, false);
    if (!away) {
      if (away.error().detail<platform::fs::NotAFolder>())
        fmt::print(stderr, "{}\n", platform::error_string(away.error()));
      return;
    }
    auto entries = away->entries();
    if (!entries) return;
    for (const platform::fs::DirEntry& entry : *entries) {
      if (platform::fs::is_temporary_name(entry.name)) continue;
      if (entry.kind == platform::fs::EntryKind::file && entry.name.ends_with(kInPlace)) {
        finish_in_place(*data, *away, entry.name, heard);
        continue;
      }
      // One still being removed by the process that moved it is its own.
      const fs::path remains = away->path() / entry.name;
      auto claim = claim_game_folder(remains, ClaimKind::deletion);
      if (!claim) continue;
      const std::string slug = slug_of_moved(entry.name);
      const std::string name = shown_name(remains, slug);
      if (auto removed = remove_moved(*data, entry.name); !removed)
        tell_failure({slug, name, remains.string(), platform::error_string(removed.error())}, heard);
    }
  });
}

void wait_for_deletions() {
  Removals& r = removals();
  std::unique_lock hold(r.mu);
  r.ended.wait(hold, [&] { return r.running == 0; });
}

std::vector<DeletionFailure> deletion_failures() {
  Removals& r = removals();
  std::lock_guard hold(r.mu);
  return r.failures;
}

void set_removal_pace(std::function<void()> before_each) {
  Pace& p = pace();
  std::lock_guard hold(p.mu);
  p.before_each = std::move(before_each);
}

std::string kept_mount_note(const fs::path& place) {
  return "kept " + (place.empty() ? std::string(".") : place.generic_string()) + ": a mount point";
}

}  // namespace tarnavel::app
