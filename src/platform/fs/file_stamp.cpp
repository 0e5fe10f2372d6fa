/*
 * Reduces stat results to plain integers that compare with ==. ChangeWatch stamps its paths once
 * when built, then stats them again under its mutex. stamps_[i] belongs to paths_[i].
 */
#include "platform/fs/file_stamp.hpp"

#include <sys/stat.h>

#include <utility>

namespace platform::fs {

std::int64_t nanoseconds_of(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

timespec timespec_of(std::int64_t ns) {
  std::int64_t seconds = ns / 1'000'000'000;
  std::int64_t rest = ns % 1'000'000'000;
  // Division truncates toward zero, so -1 ns gives 0 s and rest -1; borrowing a second makes it -1
  // s and 999999999 ns, which keeps tv_nsec in range.
  if (rest < 0) {
    rest += 1'000'000'000;
    --seconds;
  }
  return timespec{static_cast<time_t>(seconds), static_cast<long>(rest)};
}

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::int64_t>(st.st_size), nanoseconds_of(st.st_mtim), nanoseconds_of(st.st_ctim)};
}

FileStamp file_stamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return FileStamp{true, identity_of(st)};
}

ChangeWatch::ChangeWatch(std::vector<std::string> paths, Clock::duration interval)
    : paths_(std::move(paths)), interval_(interval), looked_(Clock::now()) {
  for (const auto& p : paths_) stamps_.push_back(file_stamp(p));
}

bool ChangeWatch::changed() {
  std::lock_guard lock(mu_);
  const auto now = Clock::now();
  if (now - looked_ < interval_) return false;
  looked_ = now;
  bool any = false;
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    FileStamp s = file_stamp(paths_[i]);
    // No early exit here: a changed path left with its old stamp would be reported again at the
    // next look.
    if (s != stamps_[i]) {
      stamps_[i] = s;
      any = true;
    }
  }
  return any;
}

}  // namespace platform::fs
