// Noticing that files or folders changed without reading them: a file's
// identity is what stat tells of it (device, inode, size, modification and
// change times), a stamp is a path's identity or its absence, and a ChangeWatch compares the stamps of its paths with
// those it saw last, looking at most once per interval, so a caller on a hot path can ask often.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

struct stat;

namespace platform::fs {

// A file as stat tells it apart: the same identity read again is the very
// same file, neither written, truncated, replaced nor given a new link since.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(const struct stat& st);
// A time as nanoseconds since the epoch, and back.
std::int64_t nanoseconds_of(const timespec& t);
timespec timespec_of(std::int64_t ns);

struct FileStamp {
  bool exists = false;
  FileIdentity identity;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of `path`, following links; `exists` false when stat fails. A
// file replaced by rename, written or truncated, and a folder that gained or
// lost an entry, get a new stamp.
FileStamp file_stamp(const std::string& path);

class ChangeWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes the paths' stamps now.
  explicit ChangeWatch(std::vector<std::string> paths, Clock::duration interval = std::chrono::seconds(1));

  // Whether any path's stamp differs from the one seen last (the new stamps
  // are kept). Within `interval` of the last look it answers false without
  // looking. Safe to call from several threads.
  bool changed();

 private:
  std::mutex mu_;
  std::vector<std::string> paths_;
  std::vector<FileStamp> stamps_;
  Clock::duration interval_;
  Clock::time_point looked_;
};

}  // namespace platform::fs
