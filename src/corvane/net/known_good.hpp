// Files whose content was checked against their SHA-1: by a download through
// a checked sink, or by the check of a file already present. A later look
// need not hash such a file again while it is still the very file that was
// checked: same device, inode, size, modification and change time. The
// record may start from what an earlier preparation of the same game folder
// found (adopt), and hands on what a later one may take over (lasting).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvane::net {

// What a file was when its content was checked.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
};

// One file of the record: its path, its identity and the SHA-1 its content
// was checked against.
struct KnownFile {
  std::string path;
  FileIdentity identity;
  std::string sha1;
};

// The coarse clock the file system stamps change times with; read before a
// file's metadata, it tells whether a change could still follow unseen.
timespec change_clock_now();

class KnownGood {
 public:
  // Notes `path` (as it is on disk now) as holding content with `sha1`. The
  // metadata is read after the content was checked, so a change in between
  // would go unseen: such a note holds for this preparation only.
  void add(const std::filesystem::path& path, const std::string& sha1);
  // Notes a file this program has just written with content it hashed as it
  // wrote it, `now` its metadata read after it was put in place.
  void add(const std::filesystem::path& path, const std::string& sha1, const struct stat& now);
  // Notes a file whose content was checked after its metadata `before` was
  // read, and `since` (change_clock_now()) before that. A later change gives
  // the file a change time of `since` or later; one already stamped so may
  // change again without a new time, so such a note holds for this
  // preparation only. Any change after `before` makes the note no longer
  // held.
  void add(const std::filesystem::path& path, const std::string& sha1, const struct stat& before, timespec since);
  // Whether `path` is still the file noted with exactly `sha1`.
  bool holds(const std::filesystem::path& path, const std::string& sha1) const;
  // The same with the file's metadata just read by the caller.
  bool holds(const std::filesystem::path& path, const std::string& sha1, const struct stat& now) const;
  void clear();

  // Another source of trust, asked about a file this record does not hold:
  // whether the file as `st` shows it is known to hold content with `sha1`
  // (a link to a checked file of the shared store). A file it vouches for
  // is noted here as if checked. Set before the record is used.
  using Voucher = std::function<bool(const std::string& sha1, const struct stat& st)>;
  void vouch_with(Voucher voucher) { voucher_ = std::move(voucher); }

  // Starts over from an earlier preparation's record: each of its files is
  // held as if noted, as long as it is still the file it was.
  void adopt(std::vector<KnownFile> files);
  // What a later preparation may take over: the files noted here for good,
  // and the adopted ones this preparation found still the same. Files no
  // look of this preparation asked about are left out, so the record never
  // grows beyond one file list.
  std::vector<KnownFile> lasting() const;
  // Whether lasting() is what was last adopted: nothing noted since, every
  // adopted file confirmed. Its record then needs no writing.
  bool as_adopted() const { return !changed_.load() && unconfirmed_.load() == 0; }

 private:
  struct Entry {
    FileIdentity identity;
    std::string sha1;
    bool lasting = false;  // may be handed on to a later preparation
    bool seen = false;     // noted or confirmed by this preparation
  };
  // Several threads check and note at once (a survey hashes on as many as
  // the job limit): the record is split by path, each shard with its own
  // lock, so that they seldom wait for one another.
  struct Shard {
    mutable std::shared_mutex lock;
    mutable std::unordered_map<std::string, Entry> files;
  };
  static constexpr std::size_t kShards = 16;
  void put(const std::filesystem::path& path, const std::string& sha1, const struct stat& st, bool lasting) const;
  Shard& shard_of(const std::string& path);
  const Shard& shard_of(const std::string& path) const;
  std::array<Shard, kShards> shards_;
  Voucher voucher_;
  mutable std::atomic<bool> changed_{true};
  mutable std::atomic<std::size_t> unconfirmed_{0};
};

}  // namespace corvane::net
