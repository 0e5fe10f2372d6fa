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
#include <cstdint>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/fs/file_stamp.hpp"

namespace corvane::net {

// One file of the record: its path, its identity when its content was
// checked and the SHA-1 its content was checked against.
struct KnownFile {
  std::string path;
  platform::fs::FileIdentity identity;
  std::string sha1;
};

// The coarse clock the file system stamps change times with; read before a
// file's metadata, it tells whether a change could still follow unseen.
timespec change_clock_now();

class KnownGood {
 public:
  // Paths are the files' paths as text; the filesystem::path forms take
  // their native text.
  //
  // Notes `path` (as it is on disk now) as holding content with `sha1`. The
  // metadata is read after the content was checked, so a change in between
  // would go unseen: such a note holds for this preparation only.
  void add(const std::string& path, const std::string& sha1);
  // Notes a file this program has just written with content it hashed as it
  // wrote it, `now` its metadata read after it was put in place.
  void add(const std::string& path, const std::string& sha1, const struct stat& now);
  // Notes a file whose content was checked after its metadata `before` was
  // read, and `since` (change_clock_now()) before that. A later change gives
  // the file a change time of `since` or later; one already stamped so may
  // change again without a new time, so such a note holds for this
  // preparation only. Any change after `before` makes the note no longer
  // held.
  void add(const std::string& path, const std::string& sha1, const struct stat& before, timespec since);
  // Whether `path` is still the file noted with exactly `sha1`.
  bool holds(const std::string& path, const std::string& sha1) const;
  // The same with the file's metadata just read by the caller: one look at
  // the record, and at the voucher when the record does not hold the file.
  bool holds(const std::string& path, const std::string& sha1, const struct stat& now) const;
  // Whether this preparation noted or confirmed `path` with exactly `sha1`
  // (by a check, a download or a placement), told by the record alone,
  // without a look at the file.
  bool confirmed(const std::string& path, const std::string& sha1) const;

  void add(const std::filesystem::path& path, const std::string& sha1) { add(path.native(), sha1); }
  void add(const std::filesystem::path& path, const std::string& sha1, const struct stat& now) {
    add(path.native(), sha1, now);
  }
  void add(const std::filesystem::path& path, const std::string& sha1, const struct stat& before, timespec since) {
    add(path.native(), sha1, before, since);
  }
  bool holds(const std::filesystem::path& path, const std::string& sha1) const { return holds(path.native(), sha1); }
  bool holds(const std::filesystem::path& path, const std::string& sha1, const struct stat& now) const {
    return holds(path.native(), sha1, now);
  }
  void clear();
  // Makes room for `files` paths, so that noting them does not grow the
  // record step by step.
  void reserve(std::size_t files);

  // Another source of trust, asked about a file this record does not hold:
  // whether the file of `identity` is known to hold content with `sha1` (a
  // link to a checked file of the shared store). A file it vouches for is
  // held for this preparation, and is left out of lasting() for as long as
  // the voucher vouches for its identity as noted: its own record is the
  // voucher's. Set before the record is used.
  using Voucher = std::function<bool(const std::string& sha1, const platform::fs::FileIdentity& identity)>;
  void vouch_with(Voucher voucher) { voucher_ = std::move(voucher); }

  // Starts over from an earlier preparation's record: each of its files is
  // held as if noted, as long as it is still the file it was.
  void adopt(std::vector<KnownFile> files);
  // What a later preparation may take over: the files noted here for good,
  // and the adopted ones this preparation found still the same, less those
  // the voucher vouches for as they are. Files no look of this preparation
  // asked about are left out, so the record never grows beyond one file
  // list.
  std::vector<KnownFile> lasting() const;
  // Whether lasting() is what was last adopted: nothing noted since, every
  // adopted file confirmed, none of them left to the voucher. Its record
  // then needs no writing.
  bool as_adopted() const;

 private:
  enum class Note : std::uint8_t {
    passing,  // held for this preparation only
    lasting,  // may be handed on to a later preparation
    vouched   // held on the voucher's word, which a later preparation asks again
  };
  struct Entry {
    platform::fs::FileIdentity identity;
    std::string sha1;
    Note note = Note::passing;
    // Noted or confirmed by this preparation; set under a shared lock by
    // the first look that confirms an adopted file.
    mutable std::atomic<bool> seen{false};
    Entry(platform::fs::FileIdentity id, std::string digest, Note how, bool was_seen)
        : identity(id), sha1(std::move(digest)), note(how), seen(was_seen) {}
    Entry(const Entry& other) : identity(other.identity), sha1(other.sha1), note(other.note), seen(other.seen.load()) {}
    Entry& operator=(const Entry& other) {
      identity = other.identity;
      sha1 = other.sha1;
      note = other.note;
      seen.store(other.seen.load());
      return *this;
    }
  };
  // Several threads check and note at once (a survey hashes on as many as
  // the job limit): the record is split by path, each shard with its own
  // lock, so that they seldom wait for one another.
  struct Shard {
    mutable std::shared_mutex lock;
    mutable std::unordered_map<std::string, Entry> files;
  };
  static constexpr std::size_t kShards = 16;
  void put(const std::string& path, const std::string& sha1, const struct stat& st, Note note) const;
  // Whether a lasting entry is one the voucher vouches for as it was noted.
  bool left_to_voucher(const Entry& entry) const;
  Shard& shard_of(const std::string& path);
  const Shard& shard_of(const std::string& path) const;
  std::array<Shard, kShards> shards_;
  Voucher voucher_;
  mutable std::atomic<bool> changed_{true};
  mutable std::atomic<std::size_t> unconfirmed_{0};
  std::size_t adopted_ = 0;
};

}  // namespace corvane::net
