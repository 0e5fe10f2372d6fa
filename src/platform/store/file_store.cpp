#include "platform/store/file_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// The record's first line. A record of the first form (plain files only,
// no time of use) is read as well; one with any other line is not read.
constexpr std::string_view kRecordHeader = "tarnavel file store 2\n";
constexpr std::string_view kFirstRecordHeader = "tarnavel file store 1\n";
constexpr std::string_view kExecutableSuffix = ".x";
// A copy the store holds for folders on other file systems stays this long
// after it was last taken in or handed out, though no folder links to it.
constexpr std::int64_t kCopyKeptSeconds = 30 * 24 * 3600;
// A copy's time of use is moved (and the record written) at most this often.
constexpr std::int64_t kCopyUseStep = 24 * 3600;
constexpr const char* kRecordName = "record";
constexpr const char* kFilesName = "sha1";

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Whether `st` is a stored file in its canonical form: a regular file with
// the canonical bits, owned by this process's user (whose game reads it).
bool canonical(const struct stat& st, bool executable) {
  return S_ISREG(st.st_mode) && (st.st_mode & 07777) == platform::store::canonical_mode(executable) &&
         st.st_uid == ::geteuid();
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

// Puts the canonical bits back on the store's file `name` of `folder`, which
// `st` describes: a regular file of ours whose bits were changed through one
// of its names (a folder's chmod reaches every folder that links to it). Its
// content is read first, and the bits are put back only when it still holds
// `sha1`: then every folder's name of it is mended at once. A file its owner
// may not read is given its owner's read bit for that read, which lets no one
// else in. Answers the file as it is after; none when its content is not
// `sha1` or it cannot be read or changed (the caller then drops it). `stamped`
// tells whether its content stamps stayed as they were from before the read
// to after the change, stamped before `since`: the content read is then the
// file's, and the change of bits moved nothing but its change time.
std::optional<struct stat> restore_bits(const platform::fs::DirHandle& folder, const std::string& name,
                                        const std::string& sha1, const struct stat& st, bool executable, timespec since,
                                        bool& stamped) {
  stamped = false;
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
  int fd = ::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == EACCES && (st.st_mode & S_IRUSR) == 0) {
    // Opened as a path (no read), the inode itself is changed through the
    // descriptor's name in /proc: never a file another entry points to.
    const int path_fd = ::openat(folder.fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (path_fd < 0) return std::nullopt;
    struct stat seen {};
    const std::string proc = "/proc/self/fd/" + std::to_string(path_fd);
    const bool changed = ::fstat(path_fd, &seen) == 0 && seen.st_dev == st.st_dev && seen.st_ino == st.st_ino &&
                         S_ISREG(seen.st_mode) && ::chmod(proc.c_str(), (seen.st_mode & 07777) | S_IRUSR) == 0;
    if (changed) fd = ::open(proc.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ::close(path_fd);
  }
  if (fd < 0) return std::nullopt;
  std::optional<struct stat> out;
  struct stat before {};
  if (::fstat(fd, &before) == 0 && before.st_dev == st.st_dev && before.st_ino == st.st_ino &&
      S_ISREG(before.st_mode)) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto digest = platform::crypto::digest_fd_hex(fd, folder.path() / name, platform::crypto::DigestAlgorithm::Sha1);
    struct stat after {};
    if (digest && *digest == sha1 && ::fchmod(fd, platform::store::canonical_mode(executable)) == 0 &&
        ::fstat(fd, &after) == 0) {
      out = after;
      stamped = after.st_size == st.st_size && same_time(after.st_mtim, st.st_mtim) && earlier(st.st_mtim, since);
    }
  }
  ::close(fd);
  return out;
}

using Key = std::array<unsigned char, 21>;

// The key of a SHA-1 written as 40 lower-case hex digits and the executable
// bit; none for any other text.
std::optional<Key> key_of(std::string_view hex, bool executable) {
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
  for (std::size_t i = 0; i < 20; ++i) {
    const unsigned high = kValues[static_cast<unsigned char>(hex[2 * i])];
    const unsigned low = kValues[static_cast<unsigned char>(hex[2 * i + 1])];
    bad |= (high | low) & 16u;
    key[i] = static_cast<unsigned char>((high << 4) | (low & 15u));
  }
  if (bad != 0) return std::nullopt;
  key[20] = executable ? 1 : 0;
  return key;
}

// The key of a store's file name: a SHA-1, or one with the executable
// twin's suffix.
std::optional<Key> key_of_name(std::string_view name) {
  if (name.size() == 40) return key_of(name, false);
  if (name.size() == 40 + kExecutableSuffix.size() && name.substr(40) == kExecutableSuffix)
    return key_of(name.substr(0, 40), true);
  return std::nullopt;
}

bool executable_key(const Key& key) { return key[20] != 0; }

std::string hex_of(const Key& key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(40, '0');
  for (std::size_t i = 0; i < 20; ++i) {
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

std::string stored_name(const std::string& sha1, bool executable) {
  return executable ? sha1 + std::string(kExecutableSuffix) : sha1;
}

namespace {

// The store's name of the file of `key`.
std::string name_of(const Key& key) { return stored_name(hex_of(key), executable_key(key)); }

std::int64_t seconds_now() { return static_cast<std::int64_t>(coarse_now().tv_sec); }

}  // namespace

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
  // Its folders are opened without following a link: a link or a mount
  // where one belongs is no store, and nothing is kept in it or removed
  // from it.
  bool made = false;
  auto files = platform::fs::open_own_folder(dir.parent_path(), dir.filename() / kFilesName, true, &made);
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

std::optional<FileStore::Known> FileStore::known(const Key& key) const {
  const RecordShard& shard = record_[record_shard(key)];
  std::shared_lock hold(shard.lock);
  auto it = shard.files.find(key);
  if (it == shard.files.end()) return std::nullopt;
  return it->second;
}

void FileStore::note(const Key& key, const struct stat& st, std::optional<std::int64_t> copy_used) {
  RecordShard& shard = record_[record_shard(key)];
  std::unique_lock hold(shard.lock);
  Known k{platform::fs::identity_of(st), 0};
  if (copy_used) {
    k.copy_used = *copy_used;
  } else if (auto it = shard.files.find(key); it != shard.files.end()) {
    k.copy_used = it->second.copy_used;
  }
  shard.files.insert_or_assign(key, k);
  ++changes_;
}

void FileStore::forget(const Key& key) {
  RecordShard& shard = record_[record_shard(key)];
  std::unique_lock hold(shard.lock);
  if (shard.files.erase(key) != 0) ++changes_;
}

void FileStore::evict(const platform::fs::DirHandle& folder, const Key& key, const std::string& name) {
  forget(key);
  folder.remove_file(name);
}

bool FileStore::vouches(const Key& key, const struct stat& st) const {
  if (!canonical(st, executable_key(key))) return false;
  auto k = known(key);
  return k && k->identity == platform::fs::identity_of(st);
}

bool FileStore::vouches(const std::string& sha1, const struct stat& st, bool executable) const {
  const auto key = key_of(sha1, executable);
  return key && vouches(*key, st);
}

bool FileStore::vouches(const std::string& sha1, const platform::fs::FileIdentity& identity, bool executable) const {
  const auto key = key_of(sha1, executable);
  if (!key) return false;
  auto k = known(*key);
  return k && k->identity == identity;
}

bool FileStore::knows(const std::string& sha1, bool executable) const {
  const auto key = key_of(sha1, executable);
  if (!key) return false;
  const RecordShard& shard = record_[record_shard(*key)];
  std::shared_lock hold(shard.lock);
  return shard.files.contains(*key);
}

FileStore::Result FileStore::place(const std::string& sha1, const platform::fs::DirHandle& to, const std::string& name,
                                   bool may_block, bool executable) {
  const auto key = key_of(sha1, executable);
  if (!key || (made_here_ && !knows(sha1, executable))) return {};
  const platform::fs::DirHandle* folder = folder_of(sha1, false);
  if (folder == nullptr) return {};
  const std::string stored = stored_name(sha1, executable);
  std::lock_guard hold(shard_of(sha1));
  struct stat st {};
  if (::fstatat(folder->fd(), stored.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
    forget(*key);
    return {};
  }
  if (!canonical(st, executable)) {
    // Bits changed through one of its names (a folder's chmod reaches every
    // folder that shares it): the store puts its canonical bits back, once
    // its content is read and found still the same, and with that mends
    // every folder's name of it. One it cannot put right (another's, or
    // changed in content) is dropped and never handed out again; the
    // folders that keep a name of it put a fresh copy in its place.
    if (!may_block) return {Outcome::blocking, {}};
    bool stamped = false;
    auto mended = restore_bits(*folder, stored, sha1, st, executable, coarse_now(), stamped);
    if (!mended || !canonical(*mended, executable)) {
      evict(*folder, *key, stored);
      return {};
    }
    st = *mended;
    if (stamped) note(*key, st);
  } else if (!vouches(*key, st)) {
    // Not the file last checked, or changed since (a link made or removed
    // elsewhere moves the change time as well as a write does): its content
    // decides, read once.
    if (!may_block) return {Outcome::blocking, {}};
    const timespec since = coarse_now();
    struct stat read_st {};
    if (sha1_of(*folder, stored, read_st) != sha1 || !platform::fs::same_stamp(read_st, st) ||
        !canonical(read_st, executable)) {
      evict(*folder, *key, stored);
      return {};
    }
    // A change stamped at the moment of the read could hide another one
    // after it: such a file is handed out now but not recorded.
    if (earlier(st.st_ctim, since)) note(*key, st);
  }
  struct stat linked {};
  auto placed = platform::fs::place_shared(*folder, stored, st, to, name, may_block, &linked);
  if (!placed) return {};
  if (!*placed) return {Outcome::blocking, {}};
  Result out{Outcome::done, {}};
  if (**placed == platform::fs::Placed::linked) {
    // The new name is the store's file (its device and inode checked after
    // the link): one look serves both. The link moved the file's change time
    // and nothing else: the record follows it. (A write in between would
    // have moved the modification time or the size too.)
    out.now = linked;
    if (linked.st_size == st.st_size && same_time(linked.st_mtim, st.st_mtim) && vouches(*key, st)) note(*key, linked);
  } else {
    if (::fstatat(to.fd(), name.c_str(), &out.now, AT_SYMLINK_NOFOLLOW) != 0) return {};
    // A copy the store holds for other file systems was used: it stays.
    if (auto k = known(*key);
        k && k->copy_used != 0 && seconds_now() - k->copy_used >= kCopyUseStep && vouches(*key, st))
      note(*key, st, seconds_now());
  }
  return out;
}

FileStore::Result FileStore::adopt(const std::string& sha1, const platform::fs::DirHandle& from,
                                   const std::string& name, const struct stat& now, bool executable) {
  const auto key = key_of(sha1, executable);
  // Only a file in its canonical form is shared: anything else would hand
  // its bits to every folder.
  if (!key || !canonical(now, executable)) return {};
  const platform::fs::DirHandle* folder = folder_of(sha1, true);
  if (folder == nullptr) return {};
  const std::string stored = stored_name(sha1, executable);
  std::lock_guard hold(shard_of(sha1));
  struct stat st {};
  if ((!made_here_ || knows(sha1, executable)) &&
      ::fstatat(folder->fd(), stored.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && vouches(*key, st))
    return {};
  struct stat took {};
  auto placed = platform::fs::place_shared(from, name, now, *folder, stored, false, &took);
  if (!placed) return {};
  if (!*placed) {
    // No link from there (another file system): the store keeps a copy,
    // checked against the folder's file from before to after it.
    auto copied = platform::fs::place_shared(from, name, now, *folder, stored, true);
    if (!copied || !*copied || ::fstatat(folder->fd(), stored.c_str(), &took, AT_SYMLINK_NOFOLLOW) != 0 ||
        took.st_size != now.st_size || !canonical(took, executable)) {
      folder->remove_file(stored);
      forget(*key);
      return {};
    }
    note(*key, took, seconds_now());
    return Result{Outcome::done, now};
  }
  // The store's new name was checked to be the folder's file (device and
  // inode) after the link: its metadata is the folder's file's now.
  if (took.st_ino != now.st_ino || took.st_size != now.st_size || !same_time(took.st_mtim, now.st_mtim)) {
    evict(*folder, *key, stored);
    return {};
  }
  note(*key, took, 0);
  return Result{Outcome::done, took};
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
    const std::int64_t now = seconds_now();
    for (const auto& file : *files) {
      const auto key = key_of_name(file.name);
      if (!key || file.name.compare(0, 2, group.name) != 0) continue;
      std::lock_guard hold(shard_of(file.name));
      struct stat st {};
      if (::fstatat(folder->fd(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      // Only the store's own name is left: no folder holds the file, unless
      // it is a copy kept for folders on other file systems, used lately.
      const auto k = known(*key);
      const bool copy_in_use = k && k->copy_used != 0 && now - k->copy_used < kCopyKeptSeconds;
      if (S_ISREG(st.st_mode) && (st.st_nlink > 1 || copy_in_use)) {
        kept.insert(*key);
        continue;
      }
      if (folder->remove_file(file.name)) ++removed;
      forget(*key);
    }
  }
  // Entries whose file is gone. A file adopted while the listing ran may be
  // missing from it: its entry goes only when its file is really gone.
  std::vector<Key> unlisted;
  for (const RecordShard& shard : record_) {
    std::shared_lock hold(shard.lock);
    for (const auto& entry : shard.files)
      if (!kept.contains(entry.first)) unlisted.push_back(entry.first);
  }
  for (const Key& key : unlisted) {
    const platform::fs::DirHandle* folder = folder_of(hex_of(key), false);
    struct stat st {};
    if (folder == nullptr || ::fstatat(folder->fd(), name_of(key).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) forget(key);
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
      const platform::fs::DirHandle* folder = folder_of(hex_of(key), false);
      struct stat st {};
      if (folder != nullptr && ::fstatat(folder->fd(), name_of(key).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          vouches(key, st))
        vouched.emplace_back(key, st);
    }
  }
  removal();
  for (const auto& [key, before] : vouched) {
    const std::string sha1 = hex_of(key);
    std::lock_guard hold(shard_of(sha1));
    const platform::fs::DirHandle* folder = folder_of(sha1, false);
    struct stat after {};
    if (folder == nullptr || ::fstatat(folder->fd(), name_of(key).c_str(), &after, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Still the record's file as it was before (nothing else noted it
    // since), its content stamps and bits unmoved.
    if (vouches(key, before) && after.st_dev == before.st_dev && after.st_ino == before.st_ino &&
        after.st_size == before.st_size && same_time(after.st_mtim, before.st_mtim) &&
        canonical(after, executable_key(key)))
      note(key, after);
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
      const std::string name = name_of(key);
      p = std::copy(name.begin(), name.end(), p);
      const timespec modified = platform::fs::timespec_of(k.identity.modified_ns);
      const timespec changed = platform::fs::timespec_of(k.identity.changed_ns);
      const long long numbers[8] = {static_cast<long long>(k.identity.device), static_cast<long long>(k.identity.inode),
                                    static_cast<long long>(k.identity.size),   static_cast<long long>(modified.tv_sec),
                                    static_cast<long long>(modified.tv_nsec),  static_cast<long long>(changed.tv_sec),
                                    static_cast<long long>(changed.tv_nsec),   static_cast<long long>(k.copy_used)};
      for (int i = 0; i < 8; ++i) {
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
  if (!bytes) return;
  // The first form's lines name plain files only and have no time of use;
  // its files are checked for their bits like any other before they are
  // handed out.
  const bool first_form = bytes->starts_with(kFirstRecordHeader);
  if (!first_form && !bytes->starts_with(kRecordHeader)) return;
  const int count = first_form ? 7 : 8;
  std::string_view rest = std::string_view(*bytes).substr(kRecordHeader.size());
  std::array<std::unordered_map<Key, Known, KeyHash>, kRecordShards> read;
  for (auto& files : read) files.reserve(rest.size() / 100 / kRecordShards + 1);  // a line is a little over 100 bytes
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return;  // cut short: none of it is trusted
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    const std::size_t space = line.find(' ');
    const auto key = space == std::string_view::npos ? std::nullopt : key_of_name(line.substr(0, space));
    if (!key || (first_form && executable_key(*key))) return;
    unsigned long long values[8] = {};
    const char* p = line.data() + space + 1;
    const char* stop = line.data() + line.size();
    for (int i = 0; i < count; ++i) {
      const bool last = i == count - 1;
      auto [next, ec] = std::from_chars(p, stop, values[i]);
      if (ec != std::errc() || (!last && (next == stop || *next != ' ')) || (last && next != stop)) return;
      p = next + (last ? 0 : 1);
    }
    Known k;
    k.identity.device = static_cast<std::uint64_t>(static_cast<dev_t>(values[0]));
    k.identity.inode = static_cast<std::uint64_t>(static_cast<ino_t>(values[1]));
    k.identity.size = static_cast<std::int64_t>(static_cast<off_t>(values[2]));
    k.identity.modified_ns = platform::fs::nanoseconds_of(
        timespec{static_cast<time_t>(values[3]), static_cast<long>(values[4])});
    k.identity.changed_ns = platform::fs::nanoseconds_of(
        timespec{static_cast<time_t>(values[5]), static_cast<long>(values[6])});
    k.copy_used = static_cast<std::int64_t>(values[7]);
    read[record_shard(*key)].insert_or_assign(*key, k);
  }
  for (std::size_t i = 0; i < kRecordShards; ++i) {
    std::unique_lock hold(record_[i].lock);
    record_[i].files = std::move(read[i]);
  }
}

}  // namespace platform::store
