/*
 * Remembers which files were found to hold which SHA-1, and tells whether a file is still the one
 * that was checked. Entries lie in shards by path, each behind its own lock; the add forms and
 * vouched files go through put, while adopt fills the shards itself. holds compares a file's
 * metadata with its entry and turns to the voucher when that fails. changed_ and unconfirmed_ sum
 * up over all shards how far the record has moved from what was adopted. The voucher is read
 * without a lock, so it has to be set before threads share the record.
 */
#include "corvane/net/known_good.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>

namespace corvane::net {

namespace {

bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

using platform::fs::identity_of;

bool same_file(const platform::fs::FileIdentity& id, const struct stat& st) { return id == identity_of(st); }

}  // namespace

timespec change_clock_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

namespace {

// The shard of a path, from its last sixteen bytes (a file's name, most often
// a digest): a few instructions, where a hash of the whole path would repeat
// the one its shard's map makes anyway. The shards only spread the locks.
std::size_t shard_index(const std::string& path, std::size_t shards) {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  const std::size_t n = path.size();
  // A path of 12 bytes puts its last eight into `a` and the four before them into `b`; one of
  // eight or fewer leaves `b` zero. The copies avoid unaligned reads.
  std::memcpy(&a, path.data() + (n >= 8 ? n - 8 : 0), std::min<std::size_t>(n, 8));
  if (n > 8) std::memcpy(&b, path.data() + (n >= 16 ? n - 16 : 0), std::min<std::size_t>(n - 8, 8));
  // The low bits of a product depend only on the low bits of its factors, so the upper half is
  // used for the shard.
  const std::uint64_t mixed = (a * 0x9e3779b97f4a7c15ull) ^ (b * 0xc2b2ae3d27d4eb4full) ^ n;
  return static_cast<std::size_t>(mixed >> 32) % shards;
}

}  // namespace

KnownGood::Shard& KnownGood::shard_of(const std::string& path) { return shards_[shard_index(path, kShards)]; }

const KnownGood::Shard& KnownGood::shard_of(const std::string& path) const {
  return shards_[shard_index(path, kShards)];
}

void KnownGood::put(const std::string& path, const std::string& sha1, const struct stat& st, Note note) const {
  if (!S_ISREG(st.st_mode)) return;
  const Shard& shard = shard_of(path);
  std::unique_lock hold(shard.lock);
  // A new entry starts as seen and so never counts in unconfirmed_; only adopted entries do.
  auto [it, made] = shard.files.try_emplace(path, identity_of(st), sha1, note, true);
  if (!made) {
    // The exchange lets only the call that flips the flag subtract. In holds several threads may
    // confirm one file under a shared lock, and a second subtraction would spoil the count.
    if (!it->second.seen.exchange(true)) unconfirmed_.fetch_sub(1);
    it->second.identity = identity_of(st);
    it->second.sha1 = sha1;
    it->second.note = note;
  }
  // A file held on the voucher's word changes nothing of this record's own,
  // unless it takes the place of a file the record held.
  if (note != Note::vouched || !made) changed_.store(true);
}

void KnownGood::add(const std::string& path, const std::string& sha1) {
  struct stat st {};
  // If the file cannot be looked up, nothing is noted and an earlier entry for the path stays.
  if (::stat(path.c_str(), &st) != 0) return;
  put(path, sha1, st, Note::passing);
}

void KnownGood::add(const std::string& path, const std::string& sha1, const struct stat& now) {
  put(path, sha1, now, Note::lasting);
}

void KnownGood::add(const std::string& path, const std::string& sha1, const struct stat& before, timespec since) {
  // With `since` at 102.0 s, a change time of 100.5 s gives a lasting note, while one of exactly
  // 102.0 s gives a passing one.
  put(path, sha1, before, earlier(before.st_ctim, since) ? Note::lasting : Note::passing);
}

bool KnownGood::holds(const std::string& path, const std::string& sha1) const {
  // Without a voucher an unknown path is answered without touching the disk. The lock ends with
  // this block, before the other overload takes it again.
  if (!voucher_) {
    const Shard& shard = shard_of(path);
    std::shared_lock hold(shard.lock);
    if (!shard.files.contains(path)) return false;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return holds(path, sha1, st);
}

bool KnownGood::holds(const std::string& path, const std::string& sha1, const struct stat& st) const {
  if (!S_ISREG(st.st_mode)) return false;
  {
    // The shared lock must be gone before put takes the same shard's lock exclusively, or the
    // thread would wait for itself.
    const Shard& shard = shard_of(path);
    std::shared_lock hold(shard.lock);
    auto it = shard.files.find(path);
    if (it != shard.files.end() && it->second.sha1 == sha1 && same_file(it->second.identity, st)) {
      // An adopted file confirmed for the first time is marked so that it
      // is handed on again.
      if (!it->second.seen.exchange(true)) unconfirmed_.fetch_sub(1);
      return true;
    }
  }
  if (!voucher_ || !voucher_(sha1, identity_of(st))) return false;
  put(path, sha1, st, Note::vouched);
  return true;
}

bool KnownGood::confirmed(const std::string& path, const std::string& sha1) const {
  const Shard& shard = shard_of(path);
  std::shared_lock hold(shard.lock);
  auto it = shard.files.find(path);
  return it != shard.files.end() && it->second.seen.load() && it->second.sha1 == sha1;
}

void KnownGood::clear() {
  for (Shard& shard : shards_) {
    std::unique_lock hold(shard.lock);
    shard.files.clear();
  }
  unconfirmed_.store(0);
  adopted_ = 0;
  changed_.store(true);
}

void KnownGood::reserve(std::size_t files) {
  // An even share plus a quarter, since paths do not spread evenly: 6400 files give 400 + 100 + 1
  // = 501 places per shard.
  const std::size_t each = files / kShards + files / (kShards * 4) + 1;
  for (Shard& shard : shards_) {
    std::unique_lock hold(shard.lock);
    shard.files.reserve(each);
  }
}

void KnownGood::adopt(std::vector<KnownFile> files) {
  clear();
  for (KnownFile& file : files) {
    // The shard is chosen before the path is moved into the map.
    Shard& shard = shard_of(file.path);
    std::unique_lock hold(shard.lock);
    shard.files.insert_or_assign(std::move(file.path),
                                 Entry{file.identity, std::move(file.sha1), Note::lasting, false});
  }
  // Counted from the shards, not the input: a path given twice leaves one entry, and a count too
  // high could never fall to zero.
  std::size_t held = 0;
  for (const Shard& shard : shards_) {
    std::shared_lock hold(shard.lock);
    held += shard.files.size();
  }
  unconfirmed_.store(held);
  adopted_ = held;
  changed_.store(false);
}

// lasting and as_adopted call this with a shard's lock held, so the voucher must not note files in
// this record.
bool KnownGood::left_to_voucher(const Entry& entry) const { return voucher_ && voucher_(entry.sha1, entry.identity); }

std::vector<KnownFile> KnownGood::lasting() const {
  std::vector<KnownFile> out;
  for (const Shard& shard : shards_) {
    std::shared_lock hold(shard.lock);
    for (const auto& [path, entry] : shard.files)
      if (entry.note == Note::lasting && entry.seen.load() && !left_to_voucher(entry))
        out.push_back(KnownFile{path, entry.identity, entry.sha1});
  }
  return out;
}

bool KnownGood::as_adopted() const {
  if (changed_.load() || unconfirmed_.load() != 0) return false;
  // An adopted file the voucher now vouches for leaves the record, which
  // then shrinks.
  if (!voucher_) return true;
  for (const Shard& shard : shards_) {
    std::shared_lock hold(shard.lock);
    for (const auto& [path, entry] : shard.files)
      if (entry.note == Note::lasting && left_to_voucher(entry)) return false;
  }
  return true;
}

}  // namespace corvane::net
