// Files whose content was checked against their SHA-1 during one
// preparation: by a download through a checked sink, or by the check of a
// file already present. A later pass of the same preparation need not hash
// such a file again while it is still the very file that was checked: same
// device, inode, size, modification and change time.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>

namespace corvane::net {

class KnownGood {
 public:
  // Notes `path` (as it is on disk now) as holding content with `sha1`.
  void add(const std::filesystem::path& path, const std::string& sha1);
  // Whether `path` is still the file noted with exactly `sha1`.
  bool holds(const std::filesystem::path& path, const std::string& sha1) const;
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
  mutable std::mutex lock_;
  std::unordered_map<std::string, Identity> files_;
};

}  // namespace corvane::net
