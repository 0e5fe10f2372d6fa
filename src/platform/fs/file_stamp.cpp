#include "platform/fs/file_stamp.hpp"

#include <sys/stat.h>

#include <utility>

namespace platform::fs {

FileStamp file_stamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return FileStamp{true,
                   static_cast<std::uint64_t>(st.st_dev),
                   static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::uint64_t>(st.st_size),
                   ns(st.st_mtim),
                   ns(st.st_ctim)};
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
    if (s != stamps_[i]) {
      stamps_[i] = s;
      any = true;
    }
  }
  return any;
}

}  // namespace platform::fs
