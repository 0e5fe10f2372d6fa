#include "platform/fs/temp_name.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "platform/fs/dir_handle.hpp"

namespace platform::fs {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kSuffix = ".tmp";

// The process id of a name of the scheme, or nothing.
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

// The names this process holds now.
struct Held {
  std::mutex lock;
  std::unordered_set<std::string> names;
};
Held& held() {
  static Held h;
  return h;
}

// `text` cut to at most `size` bytes without splitting a UTF-8 sequence.
std::string_view cut(std::string_view text, std::size_t size) {
  if (text.size() <= size) return text;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  return text.substr(0, size);
}

}  // namespace

TempName TempName::next(std::string_view name, std::size_t name_max) {
  static std::atomic<unsigned long> counter{0};
  const std::string tag = "." + std::to_string(own_pid()) + "-" + std::to_string(counter++) + std::string(kSuffix);
  const std::size_t room = name_max > tag.size() ? name_max - tag.size() : 0;
  std::string_view stem = cut(name, room);
  // A cut name keeps a leading dot's meaning only if it had one; an empty
  // stem still gives a name the sweep knows ("x.<tag>").
  TempName t;
  t.name_ = (stem.empty() ? std::string("x") : std::string(stem)) + tag;
  std::lock_guard hold(held().lock);
  held().names.insert(t.name_);
  return t;
}

TempName::TempName(TempName&& other) noexcept : name_(std::exchange(other.name_, {})) {}

TempName& TempName::operator=(TempName&& other) noexcept {
  if (this != &other) {
    release();
    name_ = std::exchange(other.name_, {});
  }
  return *this;
}

TempName::~TempName() { release(); }

void TempName::release() {
  if (name_.empty()) return;
  {
    std::lock_guard hold(held().lock);
    held().names.erase(name_);
  }
  name_.clear();
}

TempState temp_state(std::string_view name) {
  const auto owner = temp_owner(name);
  if (!owner) return TempState::not_temporary;
  if (*owner == own_pid()) {
    std::lock_guard hold(held().lock);
    return held().names.contains(std::string(name)) ? TempState::live : TempState::stale;
  }
  // A process that runs (or that we may not signal) may still be filling it.
  if (::kill(*owner, 0) == 0 || errno != ESRCH) return TempState::live;
  return TempState::stale;
}

void remove_stale_temporaries(const DirHandle& folder) {
  auto entries = folder.entries();
  if (!entries) return;
  for (const DirEntry& e : *entries) {
    if (temp_state(e.name) != TempState::stale) continue;
    if (e.kind == EntryKind::folder) {
      std::error_code ignored;
      stdfs::remove_all(folder.path() / e.name, ignored);
    } else {
      folder.remove_file(e.name);
    }
  }
}

void remove_stale_temporaries(const stdfs::path& folder) {
  auto opened = DirHandle::open(folder);
  if (opened) remove_stale_temporaries(*opened);
}

}  // namespace platform::fs
