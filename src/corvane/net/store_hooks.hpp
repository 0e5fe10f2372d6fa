// The points where a preparation meets the shared store of verified files:
// the placement pass puts the store's verified copy of a missing or
// differing file in place where the store's record knows its digest; before
// a fetch, the store's verified copy of the file's digest is put in place
// instead; after a file was fetched, checked and put in place, the store
// takes it over by a link.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "corvane/net/known_good.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/runtime/blocking_lane.hpp"
#include "platform/runtime/runtime.hpp"

namespace platform::store {
class FileStore;
}

namespace corvane::net {

// Where a download's file lands: its folder and its name there. Without a
// folder kept open by the batch, the target's folder is opened here.
struct Landing {
  std::shared_ptr<const platform::fs::DirHandle> folder;
  std::string name;
};
Landing landing_of(std::shared_ptr<const platform::fs::DirHandle> folder, std::string name,
                   const std::filesystem::path& target);

// Before a fetch: whether the store's verified copy of `sha1` (its
// executable twin when `executable`) is now at the landing (then noted in
// `known_good`). A hash or a copy it needs runs on the blocking pool.
platform::runtime::Task<bool> place_from_store(std::shared_ptr<platform::store::FileStore> store, Landing landing,
                                               std::filesystem::path target, std::string sha1,
                                               std::shared_ptr<KnownGood> known_good, bool executable = false);

// Puts the store's verified copies in place for the placement pass, on the
// pass's own blocking threads: for each file one look at the store's
// record, the link and the look after it, the file noted in `known_good`.
// Each folder a file goes into is made and opened once. Safe to call from
// several threads at once.
class StorePlacer {
 public:
  StorePlacer(std::shared_ptr<platform::store::FileStore> store, std::shared_ptr<KnownGood> known_good);
  // Numbers the folders of a pass, before its threads start: a place() that
  // gives a folder's number below `count` keeps that folder's handle in a
  // slot of its own, found without a lock.
  void number_folders(std::size_t count);
  // Blocking. Whether the store's verified copy of `sha1` is now at `path`
  // (an absolute or relative path with no ".." part), replacing whatever
  // was there; false, with nothing changed, when the store's record does
  // not know `sha1` or the copy cannot be placed. `folder` is the number of
  // `path`'s folder, or kNoFolder. `now`, when given, is the file placed as
  // the look after it read it.
  bool place(const std::string& path, const std::string& sha1, std::size_t folder = kNoFolder,
             struct stat* now = nullptr);

  static constexpr std::size_t kNoFolder = static_cast<std::size_t>(-1);

 private:
  // The folder `dir` made and opened, kept for the pass (up to a bound:
  // past it, opened for the one file and held by `once`); null when it
  // cannot be.
  const platform::fs::DirHandle* folder(std::string_view dir, std::size_t number,
                                        std::shared_ptr<const platform::fs::DirHandle>& once);
  // `dir` made and opened.
  static std::shared_ptr<const platform::fs::DirHandle> open_folder(const std::string& dir);

  static constexpr std::size_t kKeptFolders = 300;
  std::shared_ptr<platform::store::FileStore> store_;
  std::shared_ptr<KnownGood> known_good_;
  std::mutex lock_;
  std::unordered_map<std::string, std::shared_ptr<const platform::fs::DirHandle>> folders_;
  // The numbered folders' handles (owned by folders_), set once each.
  std::unique_ptr<std::atomic<const platform::fs::DirHandle*>[]> numbered_;
  std::size_t numbered_count_ = 0;
};

// Blocking. After a file with `sha1` was checked and put in place at
// `landing` (`target` its path): the store, when there is one, links it in
// unless it holds a verified copy already, and `known_good`, when there is
// one, notes the file by what it is after that link. Without a landing
// folder the file is looked at by its path and only noted.
void adopt_fetched(const Landing& landing, const std::filesystem::path& target, const std::string& sha1,
                   platform::store::FileStore* store, KnownGood* known_good, bool executable = false);

// The files a download batch put in place, handed to the store on a lane of
// the blocking pool rather than by the runtime's workers, which finish the
// batch's transfers: for each, the look at the file, the store's link and
// the note in `known_good` of what the file is after it. Files are handed on
// in groups, as one wake of a thread costs about what handing over a file
// does. A file is in place before it is queued; only the store and the
// record wait for the lane, and the batch waits for them before it ends.
class StoreAdoptions {
 public:
  StoreAdoptions(std::shared_ptr<platform::store::FileStore> store, std::shared_ptr<KnownGood> known_good,
                 unsigned threads);
  // Queues the file at `landing` (`target` its path, `sha1` its checked
  // digest, `executable` whether it is the executable twin). Never blocks
  // on the file system, but for a landing without a folder, which is only
  // noted, by its path.
  void add(Landing landing, std::filesystem::path target, std::string sha1, bool executable = false);
  // Hands on what is queued; completes once every file queued before the
  // call was handed over.
  platform::runtime::Task<void> finished();

  static constexpr std::size_t kGroup = 64;

 private:
  struct File {
    Landing landing;
    std::filesystem::path target;
    std::string sha1;
    bool executable = false;
  };
  using Group = std::vector<File>;
  // Queues the group on the lane.
  void post(std::shared_ptr<const Group> group);

  std::shared_ptr<platform::store::FileStore> store_;
  std::shared_ptr<KnownGood> known_good_;
  platform::runtime::BlockingLane lane_;
  std::mutex lock_;
  Group filling_;  // guarded by lock_
};

// The store in `dir`, opened on the blocking pool; `fresh` tells whether
// this opened it first in this process over a folder that was there
// already (its files no folder links to are then due to be collected).
// None for an empty `dir`.
platform::runtime::Task<std::shared_ptr<platform::store::FileStore>> open_store(std::filesystem::path dir,
                                                                                bool* fresh = nullptr);

// Collects the store's files no folder links to, on the blocking pool,
// beside whatever runs next (collecting takes only files no folder links
// to, one at a time under the lock a link takes).
void collect_in_background(std::shared_ptr<platform::store::FileStore> store);

}  // namespace corvane::net
