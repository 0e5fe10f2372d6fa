// Verified files kept once, by their SHA-1 and whether they are executable,
// and shared by every folder that holds them: a folder's copy is a hard link
// to the store's file (a copy where no link can be made). A stored file has
// its canonical bits (0644, or 0755 when executable) and belongs to this
// process's user. One whose bits moved (a chmod through any folder's link)
// is read and, its content still the same, given its canonical bits back,
// which mends every folder that links to it: the store makes the only chmod
// through a shared file. One whose owner moved, or that cannot be read or
// given its bits back, is never handed out again. The
// store has its own record of what each of its files was when its content
// was last checked (device, inode, size, modification and change time); a
// file that no longer matches its record is hashed again before it is
// handed out, and one whose content changed (written in place through any
// of its links) is dropped from the store and never handed out again. A
// file fetched into a folder on another file system is taken in as a copy
// (a reflink where the file system makes one). Files no folder links to any
// more are removed by the collection, copies taken in or handed out in the
// last 30 days aside. Every call here is blocking.
#pragma once

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "platform/fs/dir_handle.hpp"
#include "platform/fs/file_stamp.hpp"

namespace platform::store {

class FileStore {
 public:
  // The store kept in `dir`, one object per folder for the whole process,
  // made (with its folder) at the first call, when its record is read;
  // `fresh` tells the caller that this call made it over a folder that was
  // there already (the files no folder links to are then due to be
  // collected; a folder made just now holds none). Empty when the folder
  // cannot be made or opened: nothing is shared then.
  static std::shared_ptr<FileStore> at(const std::filesystem::path& dir, bool* fresh = nullptr);

  enum class Outcome {
    done,     // placed (or adopted); `now` is the folder's file as it is now
    none,     // nothing done: no verified copy, or it could not be placed
    blocking  // only work off the hot path (a hash or a copy) can do it
  };
  struct Result {
    Outcome outcome = Outcome::none;
    struct stat now {};
  };

  // Puts the store's verified copy of `sha1` (its executable twin when
  // `executable`) at `name` in `to`, replacing the entry there; a stored
  // file whose bits moved gets its canonical bits back first. Without
  // `may_block`, answers `blocking` where a hash or a copy is needed.
  Result place(const std::string& sha1, const platform::fs::DirHandle& to, const std::string& name, bool may_block,
               bool executable = false);
  // Takes the file `name` of `from`, just checked to hold `sha1` and `now`
  // by its metadata and in its canonical bits, into the store, unless the
  // store holds a verified copy already: by a link, or by a copy where no
  // link can be made (another file system). `now` is then the folder's file
  // after it (a link moves its change time).
  Result adopt(const std::string& sha1, const platform::fs::DirHandle& from, const std::string& name,
               const struct stat& now, bool executable = false);
  // Whether `st` is the store's file for `sha1` (or its executable twin)
  // exactly as it was when its content was last checked, in its canonical
  // bits: a folder's link to it needs no hash either.
  bool vouches(const std::string& sha1, const struct stat& st, bool executable = false) const;
  // Whether `identity` is the store's file for `sha1` as it was when its
  // content was last checked. The store notes a file only in its canonical
  // bits, and a change of bits or owner moves the change time, so the
  // identity alone tells it.
  bool vouches(const std::string& sha1, const platform::fs::FileIdentity& identity, bool executable = false) const;
  // Whether the record names a checked file for `sha1` (or its executable
  // twin), told by the record alone (place() still looks at the file).
  bool knows(const std::string& sha1, bool executable = false) const;

  // Removes the store's files no folder links to, then writes the record.
  // Answers how many went.
  std::size_t collect();
  // Runs `removal`, which takes folders' links to the store's files away
  // (a folder deleted), then collects. A link going moves its file's change
  // time and nothing else, so each file vouched for just before the removal
  // whose device, inode, size and modification time it left as they were is
  // still vouched for after it: the folders that keep it need no hash of it
  // at their next Play. Answers how many files the collection removed.
  std::size_t remove_links(const std::function<void()>& removal);
  // Writes the record when it changed since it was read or last written; a
  // failure only costs hashes later.
  void save() const;

  const std::filesystem::path& dir() const { return dir_; }

  FileStore(std::filesystem::path dir, platform::fs::DirHandle files);

 private:
  struct Known {
    platform::fs::FileIdentity identity;
    // For a file the store holds as a copy (no folder on its file system
    // linked to it when it came): when it was last taken in or handed out,
    // in seconds; 0 for a linked file.
    std::int64_t copy_used = 0;
  };
  // A record's key: the SHA-1's 20 bytes and the executable bit, hashed by
  // the first eight (a digest is spread evenly already).
  using Key = std::array<unsigned char, 21>;
  // The folder of `sha1`'s file, made when `make`; null when missing.
  const platform::fs::DirHandle* folder_of(const std::string& sha1, bool make);
  std::optional<Known> known(const Key& key) const;
  // Notes `st` as the checked file of `key`; a copy's time of use is kept
  // unless `copy_used` gives a new one.
  void note(const Key& key, const struct stat& st, std::optional<std::int64_t> copy_used = std::nullopt);
  void forget(const Key& key);
  // Drops the store's file of `key` (named `name`): its content or its bits
  // are not what they should be.
  void evict(const platform::fs::DirHandle& folder, const Key& key, const std::string& name);
  bool vouches(const Key& key, const struct stat& st) const;
  void read_record();

  std::filesystem::path dir_;
  platform::fs::DirHandle files_;  // dir_/sha1
  // The folder was made by this process: every file in it came through
  // adopt() here, so a digest the record does not know has no file to look
  // at. (Another process adopting into it at the same time only costs a
  // missed share, never a wrong one.)
  bool made_here_ = false;
  // The 256 folders, each opened once: looked up without a lock (every
  // placed file asks), made and opened under folders_lock_.
  std::mutex folders_lock_;
  std::array<std::unique_ptr<platform::fs::DirHandle>, 256> folders_;
  std::array<std::atomic<const platform::fs::DirHandle*>, 256> opened_{};
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept;
  };
  // The record, split by the key's last byte: every file a Play looks at
  // asks it, from several threads at once, and one lock for all of them
  // would have them queue on its cache line.
  struct alignas(64) RecordShard {
    mutable std::shared_mutex lock;
    std::unordered_map<Key, Known, KeyHash> files;
  };
  static constexpr std::size_t kRecordShards = 16;
  static std::size_t record_shard(const Key& key) { return key[19] % kRecordShards; }
  std::array<RecordShard, kRecordShards> record_;
  // Changes to the record made so far, and how many of them the record on
  // disk holds (saved_ under save_lock_).
  std::atomic<std::uint64_t> changes_{0};
  mutable std::uint64_t saved_ = 0;
  // One file of the store is looked at, linked and noted by one thread at a
  // time; files in different shards go on at once. The lock is held over the
  // link's system calls, so there are enough shards (by the digest's third
  // and fourth digits) that the threads of a pass seldom meet on one.
  static constexpr std::size_t kShards = 256;
  std::array<std::mutex, kShards> shards_;
  // The shard of a 40-digit `sha1`.
  std::mutex& shard_of(const std::string& sha1);
  mutable std::mutex save_lock_;
};

// Whether `text` is 40 lower-case hex digits.
bool is_sha1_name(std::string_view text);

// The store's name of the file of `sha1`: the digest, with ".x" after it
// for the executable twin.
std::string stored_name(const std::string& sha1, bool executable);

// The bits a stored file is handed out in.
constexpr unsigned canonical_mode(bool executable) { return executable ? 0755u : 0644u; }

}  // namespace platform::store
