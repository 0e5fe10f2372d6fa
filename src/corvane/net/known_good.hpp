// Files whose content was checked against their SHA-1 during one
// preparation: by a download through a checked sink, or by the check of a
// file already present. A later pass of the same preparation need not hash
// such a file again while it is still the very file that was checked: same
// device, inode, size, modification and change time.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace corvane::net {

class KnownGood {
 public:
  // Notes `path` (as it is on disk now) as holding content with `sha1`.
  void add(const std::filesystem::path& path, const std::string& sha1);
  // The same with the file's metadata as read before its content was
  // checked: any change since then makes it no longer held.
  void add(const std::filesystem::path& path, const std::string& sha1, const struct stat& before);
  // Whether `path` is still the file noted with exactly `sha1`.
  bool holds(const std::filesystem::path& path, const std::string& sha1) const;
  // The same with the file's metadata just read by the caller.
  bool holds(const std::filesystem::path& path, const std::string& sha1, const struct stat& now) const;
  void clear();

 private:
  struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
    std::string sha1;
  };
  // Several threads check and note at once (a survey hashes on as many as
  // the job limit): the record is split by path, each shard with its own
  // lock, so that they seldom wait for one another.
  struct Shard {
    mutable std::shared_mutex lock;
    std::unordered_map<std::string, Identity> files;
  };
  static constexpr std::size_t kShards = 16;
  Shard& shard_of(const std::string& path);
  const Shard& shard_of(const std::string& path) const;
  std::array<Shard, kShards> shards_;
};

}  // namespace corvane::net
