#include "platform/fs/temp_name.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <array>
#include <functional>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/crypto/hex.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/fs/walk.hpp"

namespace platform::fs {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kMarker = ".tarnavel-";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kTagDigits = 16;

// The names this process holds now, in shards by name: every file put in
// place takes a name and gives it back, from several threads at once.
struct alignas(64) Held {
  std::mutex lock;
  std::unordered_set<std::string> names;
};
Held& held(const std::string& name) {
  static std::array<Held, 16> shards;
  return shards[std::hash<std::string>{}(name) % shards.size()];
}

bool held_here(const std::string& name) {
  Held& h = held(name);
  std::lock_guard hold(h.lock);
  return h.names.contains(name);
}

// A different 64-bit value for each call: a bijective mix of a counter
// started at a random point, so the tags of one process never repeat and
// two processes (or two sandboxed copies with the same process id) meet
// only by a chance that the exclusive create then handles.
std::uint64_t next_tag() {
  static const std::uint64_t seed = [] {
    std::uint64_t s = 0;
    if (::getrandom(&s, sizeof s, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof s))
      s = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
          (static_cast<std::uint64_t>(::getpid()) << 32);
    return s;
  }();
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t z = seed + 0x9e3779b97f4a7c15ULL * (counter.fetch_add(1, std::memory_order_relaxed) + 1);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// `text` cut to at most `size` bytes without splitting a UTF-8 sequence.
std::string_view cut(std::string_view text, std::size_t size) {
  if (text.size() <= size) return text;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  return text.substr(0, size);
}

bool same_entry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the entry `name` of `dir_fd` is still the open entry `fd`.
bool still_named(int dir_fd, const std::string& name, int fd) {
  struct stat by_fd {
  }, by_name{};
  return ::fstat(fd, &by_fd) == 0 && ::fstatat(dir_fd, name.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_entry(by_fd, by_name);
}

// The temporary `name` of `folder`, opened and locked without waiting:
// the descriptor, or -1 when it is held, gone, or not a file or folder.
int take_leftover(const DirHandle& folder, const std::string& name, EntryKind kind) {
  if (kind != EntryKind::file && kind != EntryKind::folder) return -1;
  // A file is opened for writing: where an exclusive lock needs a
  // descriptor open for writing (an NFSv4 client's flock, which the
  // client turns into a byte-range lock), one opened for reading is refused
  // it and no leftover would ever go. Our temporaries are writable by us
  // until their last moment, so this open can be made.
  const int flags = (kind == EntryKind::folder ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK |
                    O_CLOEXEC;
  const int fd = ::openat(folder.fd(), name.c_str(), flags);
  if (fd < 0) return -1;
  struct stat st {};
  const bool right_kind = ::fstat(fd, &st) == 0 &&
                          (kind == EntryKind::folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
  // Locked, then checked again: a writer that renamed its file into place
  // and let go of it in the meantime left another entry under the name.
  if (!right_kind || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || !still_named(folder.fd(), name, fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Removes a leftover that take_leftover() locked as `fd` (and closes it).
void remove_taken(const DirHandle& folder, const std::string& name, EntryKind kind, int fd) {
  if (kind == EntryKind::folder) {
    DirHandle inside = DirHandle::adopt(::fcntl(fd, F_DUPFD_CLOEXEC, 0), folder.path() / name);
    if (inside) {
      if (auto entries = inside.entries())
        for (const DirEntry& e : *entries) inside.remove_tree(e.name);
    }
    folder.remove_empty_folder(name);
  } else {
    folder.remove_file(name);
  }
  ::close(fd);
}

}  // namespace

TempName TempName::next(std::string_view name, std::size_t name_max) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tag(kMarker);
  const std::uint64_t bits = next_tag();
  for (std::size_t i = 0; i < kTagDigits; ++i) tag += kHex[(bits >> (60 - 4 * i)) & 15];
  tag += kSuffix;
  const std::size_t room = name_max > tag.size() ? name_max - tag.size() : 0;
  std::string_view stem = cut(name, room);
  TempName t;
  t.name_ = (stem.empty() ? std::string("x") : std::string(stem)) + tag;
  Held& h = held(t.name_);
  std::lock_guard hold(h.lock);
  h.names.insert(t.name_);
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
    Held& h = held(name_);
    std::lock_guard hold(h.lock);
    h.names.erase(name_);
  }
  name_.clear();
}

platform::Error temporary_error(const stdfs::path& shown, int err) {
  if (err != EEXIST) return os_error("cannot create", shown, err);
  return platform::Error("cannot create " + shown.string() + ": no free temporary name in " +
                         std::to_string(kTempNameTries) + " tries")
      .with_detail(SystemError{err, shown});
}

bool is_temporary_name(std::string_view name) {
  if (name.size() <= kTempTagSize || !name.ends_with(kSuffix)) return false;
  const std::string_view tag = name.substr(name.size() - kTempTagSize);
  if (!tag.starts_with(kMarker)) return false;
  return platform::crypto::is_hex(tag.substr(kMarker.size(), kTagDigits), kTagDigits, platform::crypto::HexCase::lower);
}

bool hold_temporary(int dir_fd, const std::string& name, int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;  // a sweep has it and removes it
    break;                                   // no locks here: nobody can take it either
  }
  return still_named(dir_fd, name, fd);
}

bool temporary_in_use(const DirHandle& folder, const std::string& name) {
  if (!is_temporary_name(name)) return false;
  if (held_here(name)) return true;
  auto kind = folder.kind_of(name);
  if (!kind) return true;
  if (*kind == EntryKind::missing) return false;
  if (*kind != EntryKind::file && *kind != EntryKind::folder) return false;
  const int fd = take_leftover(folder, name, *kind);
  if (fd < 0) return true;
  ::close(fd);
  return false;
}

void remove_stale_temporaries(const DirHandle& folder) {
  auto entries = folder.entries();
  if (!entries) return;
  for (const DirEntry& e : *entries) {
    if (!is_temporary_name(e.name) || held_here(e.name)) continue;
    const int fd = take_leftover(folder, e.name, e.kind);
    if (fd >= 0) remove_taken(folder, e.name, e.kind, fd);
  }
}

void remove_stale_temporaries(const stdfs::path& folder) {
  auto opened = DirHandle::open(folder);
  if (opened) remove_stale_temporaries(*opened);
}

void remove_stale_temporaries_below(const stdfs::path& root) {
  auto top = DirHandle::open(root);
  if (top) remove_stale_temporaries_below(*top);
}

void remove_stale_temporaries_below(const DirHandle& top) {
  // Each entry is judged as the walk meets it. A temporary folder still
  // there is someone's: not entered; links and other mounts are never
  // entered by the walk.
  WalkSteps steps;
  steps.entry = [](const DirHandle& folder, const RelPath&, const DirEntry& e) {
    if (!is_temporary_name(e.name)) return e.kind == EntryKind::folder;
    if (!held_here(e.name))
      if (const int fd = take_leftover(folder, e.name, e.kind); fd >= 0) remove_taken(folder, e.name, e.kind, fd);
    return false;
  };
  (void)walk_tree(top, steps);
}

}  // namespace platform::fs
