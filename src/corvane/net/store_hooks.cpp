/*
 * Moves files between the shared store and the folders they belong in. Before a fetch,
 * place_from_store or StorePlacer asks the store for a copy by digest; after one, adopt_fetched
 * offers the new file to the store, with StoreAdoptions grouping such calls for a blocking lane.
 * These paths end by noting the file in KnownGood, when there is one, with the stat data read
 * last. Store and record are shared pointers, so queued work can outlast the object that queued
 * it.
 */
#include "corvane/net/store_hooks.hpp"

#include <sys/stat.h>

#include <system_error>
#include <utility>

#include "platform/fs/temp_name.hpp"
#include "platform/runtime/blocking.hpp"
#include "platform/store/file_store.hpp"

namespace corvane::net {

using platform::runtime::Task;
using platform::store::FileStore;

Landing landing_of(std::shared_ptr<const platform::fs::DirHandle> folder, std::string name,
                   const std::filesystem::path& target) {
  if (folder && !name.empty()) return Landing{std::move(folder), std::move(name)};
  // A bare file name has no parent path, so the current folder is opened for it.
  auto opened = platform::fs::DirHandle::open(target.has_parent_path() ? target.parent_path() : ".");
  if (!opened) return {};
  return Landing{std::make_shared<const platform::fs::DirHandle>(std::move(*opened)), target.filename().native()};
}

Task<bool> place_from_store(std::shared_ptr<FileStore> store, Landing landing, std::filesystem::path target,
                            std::string sha1, std::shared_ptr<KnownGood> known_good, bool executable) {
  if (!store || !landing.folder || landing.name.empty() || landing.name == "." || landing.name == "..") co_return false;
  // The first try forbids blocking work and runs on the calling thread. Only an outcome of
  // blocking sends the same call, now allowed to block, to the pool.
  FileStore::Result placed = store->place(sha1, *landing.folder, landing.name, false, executable);
  if (placed.outcome == FileStore::Outcome::blocking) {
    // Copies the landing, so the folder's handle stays open until the job ends.
    auto slow = [store, landing, sha1, executable] {
      return store->place(sha1, *landing.folder, landing.name, true, executable);
    };
    auto job = platform::runtime::run_blocking(std::move(slow));
    placed = co_await std::move(job);
  }
  if (placed.outcome != FileStore::Outcome::done) co_return false;
  if (known_good) known_good->add(target, sha1, placed.now);
  co_return true;
}

namespace {

// Whether a path has a ".." part: such a target is never placed.
bool climbs(std::string_view path) {
  std::size_t start = 0;
  // Compares whole parts: "a/../b" is caught at its second part, while "a/b..c" passes.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

StorePlacer::StorePlacer(std::shared_ptr<FileStore> store, std::shared_ptr<KnownGood> known_good)
    : store_(std::move(store)), known_good_(std::move(known_good)) {}

void StorePlacer::number_folders(std::size_t count) {
  // The slots start out null, which folder() reads as not opened yet. Neither the array nor its
  // count is guarded, hence the call before the threads start.
  numbered_ = std::make_unique<std::atomic<const platform::fs::DirHandle*>[]>(count);
  numbered_count_ = count;
}

std::shared_ptr<const platform::fs::DirHandle> StorePlacer::open_folder(const std::string& dir) {
  std::error_code ec;
  // Returns false without an error for a folder that exists already, and only then is there
  // anything to sweep.
  const bool fresh = std::filesystem::create_directories(dir, ec);
  if (ec) return nullptr;
  auto opened = platform::fs::DirHandle::open(dir);
  if (!opened) return nullptr;
  // A folder made just now holds nothing left behind.
  if (!fresh) platform::fs::remove_stale_temporaries(*opened);
  return std::make_shared<const platform::fs::DirHandle>(std::move(*opened));
}

const platform::fs::DirHandle* StorePlacer::folder(std::string_view dir, std::size_t number,
                                                   std::shared_ptr<const platform::fs::DirHandle>& once) {
  const bool numbered = number < numbered_count_;
  if (numbered) {
    // Pairs with the release stores below, so a thread that sees the pointer also sees the
    // finished handle. The pointer stays valid because folders_ never drops an entry.
    if (const platform::fs::DirHandle* kept = numbered_[number].load(std::memory_order_acquire)) return kept;
  }
  const std::string key(dir);
  {
    std::lock_guard hold(lock_);
    if (auto it = folders_.find(key); it != folders_.end()) {
      if (numbered) numbered_[number].store(it->second.get(), std::memory_order_release);
      return it->second.get();
    }
  }
  // Opened outside the lock, so a slow file system does not hold up the other threads. Two threads
  // may open the same folder at once; try_emplace then keeps the first handle and both use it.
  auto handle = open_folder(key);
  if (!handle) return nullptr;
  std::lock_guard hold(lock_);
  // The handle goes to the caller's `once` and is not put in the numbered slot, which would be
  // left dangling when that one placement ends.
  if (folders_.size() >= kKeptFolders) {
    once = std::move(handle);
    return once.get();
  }
  const platform::fs::DirHandle* kept = folders_.try_emplace(key, std::move(handle)).first->second.get();
  if (numbered) numbered_[number].store(kept, std::memory_order_release);
  return kept;
}

bool StorePlacer::place(const std::string& path, const std::string& sha1, std::size_t number, struct stat* now) {
  // Asked first, so a digest the store does not know creates no folder.
  if (!store_ || !platform::store::is_sha1_name(sha1) || !store_->knows(sha1)) return false;
  const std::size_t cut = path.rfind('/');
  // Both a folder and a name are needed: "file", "/file" and "dir/" are all refused, and "a/file"
  // splits into "a" and "file".
  if (cut == std::string::npos || cut == 0 || cut + 1 == path.size() || climbs(path)) return false;
  const std::string name = path.substr(cut + 1);
  if (name == ".") return false;
  // Declared here so that a handle not kept in folders_ outlives the use of `into`.
  std::shared_ptr<const platform::fs::DirHandle> once;
  const platform::fs::DirHandle* into = folder(std::string_view(path).substr(0, cut), number, once);
  if (into == nullptr) return false;
  FileStore::Result placed = store_->place(sha1, *into, name, true);
  if (placed.outcome != FileStore::Outcome::done) return false;
  if (known_good_) known_good_->add(path, sha1, placed.now);
  if (now) *now = placed.now;
  return true;
}

void adopt_fetched(const Landing& landing, const std::filesystem::path& target, const std::string& sha1,
                   FileStore* store, KnownGood* known_good, bool executable) {
  const bool landed = landing.folder && !landing.name.empty();
  struct stat now {};
  if (landed ? ::fstatat(landing.folder->fd(), landing.name.c_str(), &now, 0) != 0 : ::stat(target.c_str(), &now) != 0)
    return;
  if (store && landed) {
    FileStore::Result adopted = store->adopt(sha1, *landing.folder, landing.name, now, executable);
    // A new link changes the file's change time, so the look from before it would be out of date.
    // When the store does not take the file, the earlier look is noted instead.
    if (adopted.outcome == FileStore::Outcome::done) now = adopted.now;
  }
  if (known_good) known_good->add(target, sha1, now);
}

StoreAdoptions::StoreAdoptions(std::shared_ptr<FileStore> store, std::shared_ptr<KnownGood> known_good,
                               unsigned threads)
    : store_(std::move(store)), known_good_(std::move(known_good)), lane_(threads) {}

void StoreAdoptions::post(std::shared_ptr<const Group> group) {
  // The lane is given indexes only; the files stay in the group, which the call below keeps alive.
  std::vector<std::size_t> order(group->size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The calls own what they need: the lane may still run them after the
  // download batch that queued them was dropped.
  (void)lane_.post(std::move(order), [group, store = store_, known_good = known_good_](std::size_t i) {
    const File& file = (*group)[i];
    adopt_fetched(file.landing, file.target, file.sha1, store.get(), known_good.get(), file.executable);
  });
}

void StoreAdoptions::add(Landing landing, std::filesystem::path target, std::string sha1, bool executable) {
  // No folder to link from: only noted, by its path, right here.
  if (!landing.folder || landing.name.empty()) {
    adopt_fetched(landing, target, sha1, nullptr, known_good_.get());
    return;
  }
  std::shared_ptr<Group> full;
  {
    std::lock_guard hold(lock_);
    if (filling_.empty()) filling_.reserve(kGroup);
    filling_.push_back(File{std::move(landing), std::move(target), std::move(sha1), executable});
    if (filling_.size() < kGroup) return;
    // The 64th file takes the full group out under the lock, and posting waits until the lock is
    // released, so other threads can go on adding.
    full = std::make_shared<Group>(std::move(filling_));
    filling_ = Group();
  }
  post(std::move(full));
}

Task<void> StoreAdoptions::finished() {
  std::shared_ptr<Group> rest;
  {
    std::lock_guard hold(lock_);
    if (!filling_.empty()) rest = std::make_shared<Group>(std::move(filling_));
    filling_ = Group();
  }
  // The partly filled group must be queued before idle() is asked for, or the wait would not cover
  // it.
  if (rest) post(std::move(rest));
  auto idle = lane_.idle();
  co_await std::move(idle);
}

Task<std::shared_ptr<FileStore>> open_store(std::filesystem::path dir, bool* fresh) {
  if (dir.empty()) co_return nullptr;
  auto open = [dir] {
    bool made = false;
    auto store = FileStore::at(dir, &made);
    // The flag comes back by value, so `fresh` is written by the coroutine and not by the pool's
    // thread. What it points to must live until the task completes.
    return std::pair{store, made};
  };
  auto job = platform::runtime::run_blocking(std::move(open));
  auto opened = co_await std::move(job);
  if (fresh) *fresh = opened.second;
  co_return opened.first;
}

namespace {

Task<void> collect_store(std::shared_ptr<FileStore> store) {
  auto collect = [store] { (void)store->collect(); };
  auto job = platform::runtime::run_blocking(std::move(collect));
  co_await std::move(job);
}

}  // namespace

void collect_in_background(std::shared_ptr<FileStore> store) {
  // The detached task holds its own reference, which keeps the store alive until collecting ends.
  if (store) platform::runtime::spawn_detached(collect_store(std::move(store)));
}

}  // namespace corvane::net
