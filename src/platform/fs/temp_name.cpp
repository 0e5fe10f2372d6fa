#include "platform/fs/temp_name.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <optional>
#include <system_error>

namespace platform::fs {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kSuffix = ".tmp";

// The process id of a name made by unique_temp_name, or nothing.
std::optional<pid_t> temp_owner(std::string_view name) {
  if (!name.ends_with(kSuffix)) return std::nullopt;
  name.remove_suffix(kSuffix.size());
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view tag = name.substr(dot + 1);
  const auto dash = tag.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == tag.size()) return std::nullopt;
  long pid = 0;
  auto [end, ec] = std::from_chars(tag.data(), tag.data() + dash, pid);
  if (ec != std::errc{} || end != tag.data() + dash || pid <= 0) return std::nullopt;
  unsigned long counter = 0;
  auto [cend, cec] = std::from_chars(tag.data() + dash + 1, tag.data() + tag.size(), counter);
  if (cec != std::errc{} || cend != tag.data() + tag.size()) return std::nullopt;
  return static_cast<pid_t>(pid);
}

std::atomic<pid_t> cached_pid{0};

// This process's id, asked of the kernel once (a batch makes thousands of
// names); a forked child asks again.
pid_t own_pid() {
  static const bool hooked = [] {
    ::pthread_atfork(nullptr, nullptr, [] { cached_pid.store(0, std::memory_order_relaxed); });
    return true;
  }();
  (void)hooked;
  pid_t pid = cached_pid.load(std::memory_order_relaxed);
  if (pid == 0) {
    pid = ::getpid();
    cached_pid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

bool process_gone(pid_t pid) { return pid != own_pid() && ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::string unique_temp_name(std::string_view name) {
  static std::atomic<unsigned long> counter{0};
  return std::string(name) + "." + std::to_string(own_pid()) + "-" + std::to_string(counter++) +
         std::string(kSuffix);
}

void remove_stale_temporaries(const stdfs::path& folder) {
  std::error_code ec;
  for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    auto owner = temp_owner(it->path().filename().native());
    if (!owner || !process_gone(*owner)) continue;
    std::error_code ignored;
    stdfs::remove_all(it->path(), ignored);
  }
}

}  // namespace platform::fs
