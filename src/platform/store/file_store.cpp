#include "platform/store/file_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "platform/crypto/digest.hpp"
#include "platform/crypto/hex.hpp"
#include "platform/fs/atomic_file.hpp"
#include "platform/fs/shared_file.hpp"

namespace platform::store {

namespace fs = std::filesystem;

namespace {

// The record's first line; a record with any other is not read.
constexpr std::string_view kRecordHeader = "tarnavel file store 1\n";
constexpr const char* kRecordName = "record";
constexpr const char* kFilesName = "sha1";

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

timespec coarse_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

using platform::crypto::hex_digit_value;

// The content of `name` in `folder` hashed; empty when it cannot be read.
std::string sha1_of(const platform::fs::DirHandle& folder, const std::string& name, struct stat& st) {
  const int fd = ::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  std::string out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    auto digest = platform::crypto::digest_fd_hex(fd, folder.path() / name, platform::crypto::DigestAlgorithm::Sha1);
    if (digest) out = std::move(*digest);
  }
  ::close(fd);
  return out;
}

using Key = std::array<unsigned char, 20>;

// The key of a SHA-1 written as 40 lower-case hex digits; none for any other
// text.
std::optional<Key> key_of(std::string_view hex) {
  // The value of each lower-case hex digit, 16 for any other byte: one look
  // per digit, for a key made thousands of times a Play.
  static constexpr auto kValues = [] {
    std::array<unsigned char, 256> values{};
    values.fill(16);
    for (int c = '0'; c <= '9'; ++c) values[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) values[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c - 'a' + 10);
    return values;
  }();
  if (hex.size() != 40) return std::nullopt;
  Key key{};
  unsigned bad = 0;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const unsigned high = kValues[static_cast<unsigned char>(hex[2 * i])];
    const unsigned low = kValues[static_cast<unsigned char>(hex[2 * i + 1])];
    bad |= (high | low) & 16u;
    key[i] = static_cast<unsigned char>((high << 4) | (low & 15u));
  }
  if (bad != 0) return std::nullopt;
  return key;
}

std::string hex_of(const Key& key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(40, '0');
  for (std::size_t i = 0; i < key.size(); ++i) {
    out[2 * i] = kDigits[key[i] >> 4];
    out[2 * i + 1] = kDigits[key[i] & 0xf];
  }
  return out;
}

std::mutex& stores_lock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, std::shared_ptr<FileStore>>& stores() {
  static std::map<std::string, std::shared_ptr<FileStore>> all;
  return all;
}

}  // namespace

bool is_sha1_name(std::string_view text) { return platform::crypto::is_sha1_hex(text); }

std::size_t FileStore::KeyHash::operator()(const Key& key) const noexcept {
  std::size_t h = 0;
  std::memcpy(&h, key.data(), sizeof h);
  return h;
}

FileStore::FileStore(fs::path dir, platform::fs::DirHandle files) : dir_(std::move(dir)), files_(std::move(files)) {}

std::shared_ptr<FileStore> FileStore::at(const fs::path& dir, bool* fresh) {
  if (fresh) *fresh = false;
  if (dir.empty()) return nullptr;
  std::lock_guard hold(stores_lock());
  auto& all = stores();
  if (auto it = all.find(dir.native()); it != all.end()) return it->second;
  std::error_code ec;
  const bool made = fs::create_directories(dir / kFilesName, ec);
  if (ec) return nullptr;
  auto files = platform::fs::DirHandle::open(dir / kFilesName);
  if (!files) return nullptr;
  auto store = std::make_shared<FileStore>(dir, std::move(*files));
  // A store whose folder was made just now holds nothing to read or collect.
  if (made)
    store->made_here_ = true;
  else
    store->read_record();
  all.emplace(dir.native(), store);
  if (fresh) *fresh = !made;
  return store;
}

const platform::fs::DirHandle* FileStore::folder_of(const std::string& sha1, bool make) {
  const auto slot = static_cast<std::size_t>(hex_digit_value(sha1[0])) * 16 +
                    static_cast<std::size_t>(hex_digit_value(sha1[1]));
  if (const platform::fs::DirHandle* open = opened_[slot].load(std::memory_order_acquire)) return open;
  std::lock_guard hold(folders_lock_);
  if (folders_[slot]) return folders_[slot].get();
  auto opened = make ? files_.make_folder(sha1.substr(0, 2)) : files_.open_folder(sha1.substr(0, 2));
  if (!opened) return nullptr;
  folders_[slot] = std::make_unique<platform::fs::DirHandle>(std::move(*opened));
  opened_[slot].store(folders_[slot].get(), std::memory_order_release);
  return folders_[slot].get();
}

std::mutex& FileStore::shard_of(const std::string& sha1) {
  return shards_[static_cast<std::size_t>(hex_digit_value(sha1[2])) * 16 +
                 static_cast<std::size_t>(hex_digit_value(sha1[3]))];
}

std::optional<FileStore::Known> FileStore::known(const std::string& sha1) const {
  const auto key = key_of(sha1);
  if (!key) return std::nullopt;
  const RecordShard& shard = record_[record_shard(*key)];
  std::shared_lock hold(shard.lock);
  auto it = shard.files.find(*key);
  if (it == shard.files.end()) return std::nullopt;
  return it->second;
}

void FileStore::note(const std::string& sha1, const struct stat& st) {
  const auto key = key_of(sha1);
  if (!key) return;
  RecordShard& shard = record_[record_shard(*key)];
  std::unique_lock hold(shard.lock);
  shard.files.insert_or_assign(*key, Known{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim});
  ++changes_;
}

void FileStore::forget(const std::string& sha1) {
  const auto key = key_of(sha1);
  if (!key) return;
  RecordShard& shard = record_[record_shard(*key)];
  std::unique_lock hold(shard.lock);
  if (shard.files.erase(*key) != 0) ++changes_;
}

void FileStore::evict(const platform::fs::DirHandle& folder, const std::string& sha1) {
  forget(sha1);
  folder.remove_file(sha1);
}

bool FileStore::vouches(const std::string& sha1, const struct stat& st) const {
  if (!S_ISREG(st.st_mode)) return false;
  auto k = known(sha1);
  return k && k->dev == st.st_dev && k->ino == st.st_ino && k->size == st.st_size && same_time(k->mtime, st.st_mtim) &&
         same_time(k->ctime, st.st_ctim);
}

bool FileStore::knows(const std::string& sha1) const {
  const auto key = key_of(sha1);
  if (!key) return false;
  const RecordShard& shard = record_[record_shard(*key)];
  std::shared_lock hold(shard.lock);
  return shard.files.contains(*key);
}

FileStore::Result FileStore::place(const std::string& sha1, const platform::fs::DirHandle& to, const std::string& name,
                                   bool may_block) {
  if (!is_sha1_name(sha1) || (made_here_ && !knows(sha1))) return {};
  const platform::fs::DirHandle* folder = folder_of(sha1, false);
  if (folder == nullptr) return {};
  std::lock_guard hold(shard_of(sha1));
  struct stat st {};
  if (::fstatat(folder->fd(), sha1.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
    forget(sha1);
    return {};
  }
  if (!vouches(sha1, st)) {
    // Not the file last checked, or changed since (a link made or removed
    // elsewhere moves the change time as well as a write does): its content
    // decides, read once.
    if (!may_block) return {Outcome::blocking, {}};
    const timespec since = coarse_now();
    struct stat read_st {};
    if (sha1_of(*folder, sha1, read_st) != sha1 || !platform::fs::same_stamp(read_st, st)) {
      evict(*folder, sha1);
      return {};
    }
    // A change stamped at the moment of the read could hide another one
    // after it: such a file is handed out now but not recorded.
    if (earlier(st.st_ctim, since)) note(sha1, st);
  }
  struct stat linked {};
  auto placed = platform::fs::place_shared(*folder, sha1, st, to, name, may_block, &linked);
  if (!placed) return {};
  if (!*placed) return {Outcome::blocking, {}};
  Result out{Outcome::done, {}};
  if (**placed == platform::fs::Placed::linked) {
    // The new name is the store's file (its device and inode checked after
    // the link): one look serves both. The link moved the file's change time
    // and nothing else: the record follows it. (A write in between would
    // have moved the modification time or the size too.)
    out.now = linked;
    if (linked.st_size == st.st_size && same_time(linked.st_mtim, st.st_mtim) && vouches(sha1, st)) note(sha1, linked);
  } else if (::fstatat(to.fd(), name.c_str(), &out.now, AT_SYMLINK_NOFOLLOW) != 0) {
    return {};
  }
  return out;
}

FileStore::Result FileStore::adopt(const std::string& sha1, const platform::fs::DirHandle& from,
                                   const std::string& name, const struct stat& now) {
  if (!is_sha1_name(sha1) || !S_ISREG(now.st_mode)) return {};
  const platform::fs::DirHandle* folder = folder_of(sha1, true);
  if (folder == nullptr) return {};
  std::lock_guard hold(shard_of(sha1));
  struct stat st {};
  if ((!made_here_ || knows(sha1)) && ::fstatat(folder->fd(), sha1.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      vouches(sha1, st))
    return {};
  struct stat stored {};
  auto placed = platform::fs::place_shared(from, name, now, *folder, sha1, false, &stored);
  if (!placed || !*placed) return {};
  // The store's new name was checked to be the folder's file (device and
  // inode) after the link: its metadata is the folder's file's now.
  if (stored.st_ino != now.st_ino || stored.st_size != now.st_size || !same_time(stored.st_mtim, now.st_mtim)) {
    evict(*folder, sha1);
    return {};
  }
  note(sha1, stored);
  return Result{Outcome::done, stored};
}

std::size_t FileStore::collect() {
  std::size_t removed = 0;
  auto groups = files_.entries();
  if (!groups) return 0;
  // The store's files still there, as the listing finds them: record entries
  // of any other file are dropped at the end without a look of their own.
  std::unordered_set<Key, KeyHash> kept;
  for (const auto& group : *groups) {
    if (group.kind != platform::fs::EntryKind::folder ||
        !platform::crypto::is_hex(group.name, 2, platform::crypto::HexCase::lower))
      continue;
    const platform::fs::DirHandle* folder = folder_of(group.name + std::string(38, '0'), false);
    if (folder == nullptr) continue;
    auto files = folder->entries();
    if (!files) continue;
    for (const auto& file : *files) {
      if (!is_sha1_name(file.name) || file.name.compare(0, 2, group.name) != 0) continue;
      std::lock_guard hold(shard_of(file.name));
      struct stat st {};
      if (::fstatat(folder->fd(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      // Only the store's own name is left: no folder holds the file.
      if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
        kept.insert(*key_of(file.name));
        continue;
      }
      if (folder->remove_file(file.name)) ++removed;
      forget(file.name);
    }
  }
  // Entries whose file is gone. A file adopted while the listing ran may be
  // missing from it: its entry goes only when its file is really gone.
  std::vector<std::string> unlisted;
  for (const RecordShard& shard : record_) {
    std::shared_lock hold(shard.lock);
    for (const auto& entry : shard.files)
      if (!kept.contains(entry.first)) unlisted.push_back(hex_of(entry.first));
  }
  for (const auto& sha1 : unlisted) {
    const platform::fs::DirHandle* folder = folder_of(sha1, false);
    struct stat st {};
    if (folder == nullptr || ::fstatat(folder->fd(), sha1.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) forget(sha1);
  }
  save();
  return removed;
}

std::size_t FileStore::remove_links(const std::function<void()>& removal) {
  // What the store vouches for now, each file looked at once.
  std::vector<std::pair<Key, struct stat>> vouched;
  for (const RecordShard& shard : record_) {
    std::vector<Key> keys;
    {
      std::shared_lock hold(shard.lock);
      keys.reserve(shard.files.size());
      for (const auto& entry : shard.files) keys.push_back(entry.first);
    }
    for (const Key& key : keys) {
      const std::string sha1 = hex_of(key);
      const platform::fs::DirHandle* folder = folder_of(sha1, false);
      struct stat st {};
      if (folder != nullptr && ::fstatat(folder->fd(), sha1.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          vouches(sha1, st))
        vouched.emplace_back(key, st);
    }
  }
  removal();
  for (const auto& [key, before] : vouched) {
    const std::string sha1 = hex_of(key);
    std::lock_guard hold(shard_of(sha1));
    const platform::fs::DirHandle* folder = folder_of(sha1, false);
    struct stat after {};
    if (folder == nullptr || ::fstatat(folder->fd(), sha1.c_str(), &after, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Still the record's file as it was before (nothing else noted it
    // since), its content stamps unmoved.
    if (vouches(sha1, before) && after.st_dev == before.st_dev && after.st_ino == before.st_ino &&
        after.st_size == before.st_size && same_time(after.st_mtim, before.st_mtim) && S_ISREG(after.st_mode))
      note(sha1, after);
  }
  return collect();
}

void FileStore::save() const {
  std::lock_guard saving(save_lock_);
  const std::uint64_t holds = changes_.load();
  if (holds == saved_) return;
  std::string text(kRecordHeader);
  // One line per file, its numbers written by to_chars: thousands of
  // lines, where a formatted print per line would cost several times more.
  char line[200];
  for (const RecordShard& shard : record_) {
    std::shared_lock hold(shard.lock);
    text.reserve(text.size() + shard.files.size() * 120);
    for (const auto& [key, k] : shard.files) {
      char* p = line;
      char* const end = line + sizeof line;
      const std::string sha1 = hex_of(key);
      p = std::copy(sha1.begin(), sha1.end(), p);
      const long long numbers[7] = {static_cast<long long>(k.dev),           static_cast<long long>(k.ino),
                                    static_cast<long long>(k.size),          static_cast<long long>(k.mtime.tv_sec),
                                    static_cast<long long>(k.mtime.tv_nsec), static_cast<long long>(k.ctime.tv_sec),
                                    static_cast<long long>(k.ctime.tv_nsec)};
      for (int i = 0; i < 7; ++i) {
        *p++ = ' ';
        // dev and ino are unsigned on disk: written as such.
        auto [next, ec] = i < 2 ? std::to_chars(p, end, static_cast<unsigned long long>(numbers[i]))
                                : std::to_chars(p, end, numbers[i]);
        if (ec != std::errc()) break;
        p = next;
      }
      *p++ = '\n';
      text.append(line, static_cast<std::size_t>(p - line));
    }
  }
  // Put in place by rename but not flushed to the disk: a flush here would
  // wait for every file a preparation just wrote, and a record lost to a
  // crash only costs hashes. A change made while this was written is in
  // the next one.
  auto file = platform::fs::NewFile::replace(dir_ / kRecordName);
  if (!file || !file->write(text) || !file->commit()) return;
  saved_ = holds;
}

void FileStore::read_record() {
  auto bytes = platform::fs::read_whole_file(dir_ / kRecordName);
  if (!bytes || !bytes->starts_with(kRecordHeader)) return;
  std::string_view rest = std::string_view(*bytes).substr(kRecordHeader.size());
  std::array<std::unordered_map<Key, Known, KeyHash>, kRecordShards> read;
  for (auto& files : read) files.reserve(rest.size() / 100 / kRecordShards + 1);  // a line is a little over 100 bytes
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return;  // cut short: none of it is trusted
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    const auto key = line.size() < 41 || line[40] != ' ' ? std::nullopt : key_of(line.substr(0, 40));
    if (!key) return;
    unsigned long long values[7] = {};
    const char* p = line.data() + 41;
    const char* stop = line.data() + line.size();
    for (int i = 0; i < 7; ++i) {
      auto [next, ec] = std::from_chars(p, stop, values[i]);
      if (ec != std::errc() || (i < 6 && (next == stop || *next != ' ')) || (i == 6 && next != stop)) return;
      p = next + (i < 6 ? 1 : 0);
    }
    Known k;
    k.dev = static_cast<dev_t>(values[0]);
    k.ino = static_cast<ino_t>(values[1]);
    k.size = static_cast<off_t>(values[2]);
    k.mtime = timespec{static_cast<time_t>(values[3]), static_cast<long>(values[4])};
    k.ctime = timespec{static_cast<time_t>(values[5]), static_cast<long>(values[6])};
    read[record_shard(*key)].insert_or_assign(*key, k);
  }
  for (std::size_t i = 0; i < kRecordShards; ++i) {
    std::unique_lock hold(record_[i].lock);
    record_[i].files = std::move(read[i]);
  }
}

}  // namespace platform::store
