#include "app/game_folders.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <utility>

#include "app/failure_kinds.hpp"
#include "app/folders.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/error/failure.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/fs/folder_lock.hpp"

namespace tarnavel::app {

namespace fs = std::filesystem;

namespace {

// The claims this process holds, by key, with what holds each: a claim
// within the process is decided here first, so two tasks of one process
// never race on the file.
struct Claimed {
  std::mutex lock;
  std::map<std::string, ClaimKind> keys;
};

Claimed& claimed() {
  static Claimed c;
  return c;
}

void forget(const std::string& key) {
  Claimed& c = claimed();
  std::lock_guard hold(c.lock);
  c.keys.erase(key);
}

constexpr std::string_view kMark = "game-folder-claim 1\n";
constexpr std::string_view kSuffix = ".claim";

// The data folder's game-folders, made where missing when `make` is set. A
// link or a mount there is refused, never written through: the claims then
// hold within this process alone.
platform::Result<platform::fs::DirHandle> claims_dir(bool make) {
  auto data = TRY(app_data_dir());
  return platform::fs::open_own_folder(data, "game-folders", make);
}

std::string claim_name(const std::string& key) {
  return platform::crypto::digest_hex(platform::crypto::DigestAlgorithm::Sha256, key) + std::string(kSuffix);
}

// The word a claim file records for what holds the folder.
std::string_view kind_word(ClaimKind kind) {
  switch (kind) {
    case ClaimKind::deletion: return "deletion";
    case ClaimKind::install: return "install";
    case ClaimKind::game: break;
  }
  return "game";
}

// A record without the word (or with one this build does not know) is a
// game's: the holder it names then is the one a game's claim meets.
ClaimKind kind_of_word(std::string_view word) {
  if (word == "deletion") return ClaimKind::deletion;
  if (word == "install") return ClaimKind::install;
  return ClaimKind::game;
}

// What a claim file holds: the mark, "<pid> <start> <what holds it>" (the
// pid and start of the folder's game, zeros while it is prepared), then the
// folder's key to the end of the file (a key may hold any byte but NUL). An
// empty file is a free folder.
struct Record {
  int pid = 0;
  unsigned long long start = 0;
  ClaimKind kind = ClaimKind::game;
  std::string key;
};

std::optional<Record> read_record(int fd) {
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
    if (text.size() > (1u << 20)) return std::nullopt;
  }
  if (!text.starts_with(kMark)) return std::nullopt;
  const std::size_t line = kMark.size();
  const std::size_t end = text.find('\n', line);
  if (end == std::string::npos) return std::nullopt;
  Record r;
  std::istringstream numbers(text.substr(line, end - line));
  if (!(numbers >> r.pid >> r.start)) return std::nullopt;
  std::string word;
  if (numbers >> word) r.kind = kind_of_word(word);
  r.key = text.substr(end + 1);
  return r;
}

bool write_record(int fd, const Record& r) {
  std::string text(kMark);
  text += std::to_string(r.pid) + " " + std::to_string(r.start) + " " + std::string(kind_word(r.kind)) + "\n" + r.key;
  if (::ftruncate(fd, 0) != 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The recorded game still runs: its pid names the very process started then.
bool game_alive(const Record& r) { return r.pid > 0 && process_alive(r.pid, r.start); }

// Whether a process holds the claim file's lock (its claim is being
// prepared or its launcher watches the game).
bool lock_held(int fd) {
  if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
    ::flock(fd, LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

bool is_at_or_below(const fs::path& root, const fs::path& p) {
  auto [r, k] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
  return r == root.end();
}

// One folder holds the other (or they are one).
bool related(const fs::path& a, const fs::path& b) { return is_at_or_below(a, b) || is_at_or_below(b, a); }

// Whether claims of `a` for `a_kind` and of `b` for `b_kind` exclude each
// other: one folder, or one holding the other where either is not a game's
// (a deletion or an install writes through the whole folder, a game only in
// its own).
bool conflict(const fs::path& a, ClaimKind a_kind, const fs::path& b, ClaimKind b_kind) {
  if (a == b) return true;
  return (a_kind != ClaimKind::game || b_kind != ClaimKind::game) && related(a, b);
}

// What holds the first claim of another process, claim file `skip` left
// out, whose folder and holder `matches` takes: its launcher holds the
// lock, or its recorded game still runs.
std::optional<ClaimKind> claimed_elsewhere(const std::function<bool(const fs::path& key, ClaimKind kind)>& matches,
                                           const std::string& skip = {}) {
  auto handle = claims_dir(false);
  if (!handle) return std::nullopt;
  auto entries = handle->entries();
  if (!entries) return std::nullopt;
  for (const platform::fs::DirEntry& entry : *entries) {
    if (entry.kind != platform::fs::EntryKind::file || !entry.name.ends_with(kSuffix) || entry.name == skip) continue;
    const int fd = ::openat(handle->fd(), entry.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    const auto record = read_record(fd);
    const bool running = record && matches(fs::path(record->key), record->kind) &&
                         (game_alive(*record) || lock_held(fd));
    ::close(fd);
    if (running) return record->kind;
  }
  return std::nullopt;
}

}  // namespace

std::string_view claim_reason(ClaimKind kind) {
  switch (kind) {
    case ClaimKind::deletion: return kFolderBeingDeleted;
    case ClaimKind::install: return kFolderBeingInstalled;
    case ClaimKind::game: break;
  }
  return kGameAlreadyRunning;
}

namespace {

platform::Failure claim_failure(ClaimKind kind) {
  switch (kind) {
    case ClaimKind::deletion: return kinds::being_deleted();
    case ClaimKind::install: return kinds::being_installed();
    case ClaimKind::game: break;
  }
  return kinds::game_running();
}

}  // namespace

std::string_view claim_failure_kind(ClaimKind kind) {
  switch (kind) {
    case ClaimKind::deletion: return kinds::being_deleted.name;
    case ClaimKind::install: return kinds::being_installed.name;
    case ClaimKind::game: break;
  }
  return kinds::game_running.name;
}

platform::Error claim_refused(std::string_view context, ClaimKind kind) {
  return platform::with_failure(platform::Error(std::string(context) + ": " + std::string(claim_reason(kind))),
                                claim_failure(kind));
}

GameFolderClaim& GameFolderClaim::operator=(GameFolderClaim&& other) noexcept {
  if (this != &other) {
    release();
    key_ = std::exchange(other.key_, {});
    kind_ = other.kind_;
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void GameFolderClaim::release() {
  if (fd_ >= 0) {
    // Emptied before the lock goes: nothing recorded outlives the claim.
    (void)::ftruncate(fd_, 0);
    ::close(fd_);
    fd_ = -1;
  }
  if (key_.empty()) return;
  forget(key_);
  key_.clear();
}

void GameFolderClaim::record_game(int pid) {
  if (fd_ < 0 || pid <= 0) return;
  if (auto start = process_start_time(pid)) (void)write_record(fd_, Record{pid, *start, kind_, key_});
}

std::expected<GameFolderClaim, ClaimKind> claim_game_folder(const fs::path& game_dir, ClaimKind kind) {
  std::string key = platform::fs::lock_key(game_dir).string();
  const fs::path folder(key);
  // No folder (an empty path): nothing to claim, and its user refuses it.
  if (!folder.is_absolute()) return GameFolderClaim();
  {
    // A claim of a folder that holds this one (an instance being deleted)
    // or lies inside it covers this one as well, unless both are games'.
    Claimed& c = claimed();
    std::lock_guard hold(c.lock);
    for (const auto& [k, held] : c.keys)
      if (conflict(folder, kind, fs::path(k), held)) return std::unexpected(held);
    c.keys.emplace(key, kind);
  }
  int fd = -1;
  if (auto dir = claims_dir(true))
    fd = ::openat(dir->fd(), claim_name(key).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool busy = errno == EWOULDBLOCK;
    // Another process prepares or watches this folder's game, deletes it
    // or installs into it: its record says which (a record not written
    // yet reads as a game's). A file system without locks leaves the claim
    // to this process alone.
    const auto record = busy ? read_record(fd) : std::nullopt;
    ::close(fd);
    fd = -1;
    if (busy) {
      forget(key);
      return std::unexpected(record ? record->kind : ClaimKind::game);
    }
  }
  if (fd >= 0) {
    // A launcher that died while its game ran left the game's record: the
    // folder stays claimed until that game has ended.
    if (auto left = read_record(fd); left && game_alive(*left)) {
      ::close(fd);
      forget(key);
      return std::unexpected(left->kind);
    }
    (void)write_record(fd, Record{0, 0, kind, key});
    // Recorded first, looked for after: of two processes claiming related
    // folders at once, at least the later one sees the other.
    const auto other = claimed_elsewhere(
        [&](const fs::path& k, ClaimKind held) { return k != folder && conflict(folder, kind, k, held); },
        claim_name(key));
    if (other) {
      (void)::ftruncate(fd, 0);
      ::close(fd);
      forget(key);
      return std::unexpected(*other);
    }
  }
  return GameFolderClaim(std::move(key), kind, fd);
}

namespace {

// What holds a claim of this process or another whose folder and holder
// `takes` relates to `folder`.
std::optional<ClaimKind> claimed_where(
    const fs::path& folder,
    const std::function<bool(const fs::path& root, const fs::path& key, ClaimKind held)>& takes) {
  const fs::path root = platform::fs::lock_key(folder);
  {
    Claimed& c = claimed();
    std::lock_guard hold(c.lock);
    for (const auto& [key, held] : c.keys)
      if (takes(root, fs::path(key), held)) return held;
  }
  return claimed_elsewhere([&](const fs::path& key, ClaimKind held) { return takes(root, key, held); });
}

}  // namespace

std::optional<ClaimKind> claim_at_or_below(const fs::path& folder) {
  return claimed_where(folder,
                       [](const fs::path& root, const fs::path& key, ClaimKind) { return is_at_or_below(root, key); });
}

bool game_running_in(const fs::path& folder) { return claim_at_or_below(folder).has_value(); }

std::optional<ClaimKind> claim_against(const fs::path& folder, ClaimKind kind) {
  return claimed_where(folder, [kind](const fs::path& root, const fs::path& key, ClaimKind held) {
    return conflict(root, kind, key, held);
  });
}

std::optional<unsigned long long> process_start_time(int pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // "<pid> (<name>) <state> ..." where the name may hold spaces and
  // parentheses: the fields are counted from the last ')'.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::string state;
  if (!(fields >> state) || state == "Z" || state == "X") return std::nullopt;
  std::string field;
  for (int n = 4; n < 22; ++n)
    if (!(fields >> field)) return std::nullopt;
  unsigned long long start = 0;
  if (!(fields >> start)) return std::nullopt;
  return start;
}

bool process_alive(int pid, unsigned long long start) {
  auto now = process_start_time(pid);
  return now && *now == start;
}

}  // namespace tarnavel::app
