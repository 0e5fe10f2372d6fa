/*
 * Walks folder trees through directory handles and builds listing, checking and removal on that
 * walk. walk_tree() goes depth first with one handle that moves down and back up: it hands listed
 * entries to `entry`, whose answer decides whether a folder is entered, and calls `left` from the
 * parent once a folder is done. Removal relies on that order, with files going in `entry`, folders
 * in `left` and the top folder last. Apart from the walk, the mount table is read for mount
 * points, and FolderCursor keeps a chain of open folders so that nearby paths share their opened
 * beginning.
 */
#include "platform/fs/walk.hpp"

#include "platform/fs/folder_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace platform::fs {

namespace stdfs = std::filesystem;

namespace {

// A folder on the way from the root to where the walk stands. Its listing is taken whole on entry,
// and `next` is where the walk resumes after coming back up. For b in a/b, rel_size is 1, the
// length of "a".
struct Frame {
  std::vector<DirEntry> entries;
  std::size_t next = 0;
  std::string name;            // the folder's own name ("" for the root)
  std::size_t rel_size = 0;    // how long the parent's place is
  std::size_t shown_size = 0;  // how long the parent handle's path is
  // Device and inode, compared when the walk comes back up through "..".
  dev_t dev = 0;
  ino_t ino = 0;
};

bool identify(int fd, Frame& frame) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  frame.dev = st.st_dev;
  frame.ino = st.st_ino;
  return true;
}

}  // namespace

// An explicit stack replaces recursion, so depth costs neither call stack nor open descriptors.
// `entry` must be set, `left` may be empty, and the root itself is reported to neither.
Result<void> walk_tree(const DirHandle& root, const WalkSteps& steps) {
  // The walk replaces its handle at each step, so it works on a duplicate and leaves the caller's
  // descriptor open.
  DirHandle at = DirHandle::adopt_text(::fcntl(root.fd(), F_DUPFD_CLOEXEC, 0), root.path_text());
  if (!at) return platform::fail(os_error("cannot open", root.path(), errno));
  // One place and one handle's path, grown on the way down and cut back on
  // the way up: each frame keeps only how long they were in its folder, so
  // a chain of folders costs what its entries cost, whatever its depth.
  RelPath rel;
  std::vector<Frame> stack(1);
  stack.back().entries = TRY(at.entries());
  if (!identify(at.fd(), stack.back())) return platform::fail(os_error("cannot open", root.path(), errno));
  while (!stack.empty()) {
    if (stack.back().next == stack.back().entries.size()) {
      if (stack.size() == 1) break;
      // Taken out before the pop destroys the frame; afterwards stack.back() is the parent, whose
      // identity is checked below.
      const std::string name = std::move(stack.back().name);
      const std::size_t rel_size = stack.back().rel_size, shown_size = stack.back().shown_size;
      stack.pop_back();
      // Back up through "..", which must be the folder we came down from:
      // a folder moved elsewhere while walked ends the walk.
      const int up = ::openat(at.fd(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      Frame seen;
      if (up < 0 || !identify(up, seen) || seen.dev != stack.back().dev || seen.ino != stack.back().ino) {
        if (up >= 0) ::close(up);
        return platform::fail("cannot walk " + at.path().string() + ": it was moved while walked");
      }
      std::string shown = at.path_text();
      shown.resize(shown_size);
      at = DirHandle::adopt_text(up, std::move(shown));
      rel.text_.resize(rel_size);
      // The handle and place are the parent's again, so the step can remove `name` from it.
      if (steps.left) steps.left(at, rel, name);
      continue;
    }
    const DirEntry entry = stack.back().entries[stack.back().next++];
    const bool enter = steps.entry(at, rel, entry);
    if (!enter || entry.kind != EntryKind::folder) continue;
    auto child = at.open_folder(entry.name);  // links and mounts are refused here too
    // A folder that cannot be opened is passed over and gets no `left` call. In a removal it shows
    // up later, when removing its parent fails as not empty.
    if (!child) continue;
    Frame frame;
    frame.name = entry.name;
    frame.rel_size = rel.text_.size();
    frame.shown_size = at.path_text().size();
    auto listed = child->entries();
    // Unlike a folder that cannot be opened, one that opens but cannot be listed ends the whole
    // walk.
    if (!listed) return platform::fail(std::move(listed).error());
    frame.entries = std::move(*listed);
    if (!identify(child->fd(), frame)) continue;
    stack.push_back(std::move(frame));
    at = std::move(*child);
    if (!rel.text_.empty()) rel.text_ += '/';
    rel.text_ += entry.name;
  }
  return {};
}

// `keep` only chooses what is reported: a folder it turns down is still entered. A root that
// cannot be opened gives an empty list, and a walk that fails midway gives what was found until
// then.
std::vector<stdfs::path> paths_below(const stdfs::path& root, const std::function<bool(const DirEntry&)>& keep) {
  std::vector<stdfs::path> out;
  auto top = DirHandle::open(root);
  if (!top) return out;
  WalkSteps steps;
  steps.entry = [&](const DirHandle&, const RelPath& rel, const DirEntry& entry) {
    if (keep(entry)) out.push_back(root / rel.join(entry.name));
    return entry.kind == EntryKind::folder;
  };
  (void)walk_tree(*top, steps);
  return out;
}

namespace {

// The places on the way to `folder`, shortest first: "a", "a/b", ...
std::vector<std::string> places_on_the_way(const stdfs::path& folder) {
  std::vector<std::string> out;
  std::string place;
  for (const stdfs::path& part : folder) {
    const std::string name = part.string();
    // Empty and "." parts are dropped so the text matches the places the walk builds: "a/./b/"
    // gives "a" and "a/b".
    if (name.empty() || name == ".") continue;
    if (!place.empty()) place += '/';
    place += name;
    out.push_back(place);
  }
  return out;
}

}  // namespace

// Walks only along the given folders, then answers in the caller's order, shortest place first. If
// a/b is of a joined kind, asking for a/b/c gives a/b.
std::optional<stdfs::path> joined_on_the_way(const DirHandle& root, const std::vector<stdfs::path>& folders) {
  std::unordered_set<std::string> on_the_way;
  for (const stdfs::path& folder : folders)
    for (std::string& place : places_on_the_way(folder)) on_the_way.insert(std::move(place));
  std::unordered_set<std::string> joined;
  WalkSteps steps;
  steps.entry = [&](const DirHandle&, const RelPath& rel, const DirEntry& entry) {
    const std::string place = rel.join(entry.name);
    if (!on_the_way.contains(place)) return false;
    if (is_joined(entry.kind)) joined.insert(place);
    return entry.kind == EntryKind::folder;
  };
  // A folder that cannot be listed is no refusal here.
  (void)walk_tree(root, steps);
  for (const stdfs::path& folder : folders)
    for (const std::string& place : places_on_the_way(folder))
      if (joined.contains(place)) return stdfs::path(place);
  return std::nullopt;
}

namespace {

// Whether a kept mount point lies below `place` (both relative to the
// removed entry).
bool holds_kept(const std::vector<stdfs::path>& kept, const std::string& place) {
  // The slash keeps a mere common beginning from counting: "ab/m" is not below "a".
  const std::string prefix = place + "/";
  for (const stdfs::path& k : kept)
    if (k.native().starts_with(prefix)) return true;
  return false;
}

}  // namespace

// Goes on after a failure, so as much as possible is removed, and reports the first error. `kept`
// holds mount points relative to `name`; an empty path there means the entry itself is one.
TreeRemoval remove_tree_keeping_mounts(const DirHandle& parent, const std::string& name, const RemovalStep& step) {
  TreeRemoval out;
  // Called before each attempt, so the step also hears of entries that then fail or are already
  // gone.
  const auto removing = [&](const DirHandle& folder, const std::string& entry) {
    if (step) step(folder.path() / entry);
  };
  const stdfs::path shown = parent.path() / name;
  const auto failed = [&](const stdfs::path& where, int err) {
    if (out.outcome) out.outcome = platform::fail(os_error("cannot remove", where, err));
  };
  auto kind = parent.kind_of(name);
  if (!kind) {
    out.outcome = platform::fail(std::move(kind).error());
    return out;
  }
  if (*kind == EntryKind::missing) return out;
  if (*kind == EntryKind::mount) {
    out.kept.emplace_back();
    return out;
  }
  if (*kind != EntryKind::folder) {
    removing(parent, name);
    // ENOENT counts as success, here and below: the entry is gone, whoever removed it.
    if (::unlinkat(parent.fd(), name.c_str(), 0) != 0 && errno != ENOENT) failed(shown, errno);
    return out;
  }
  auto top = parent.open_folder(name);
  if (!top) {
    if (const NotAFolder* d = top.error().detail<NotAFolder>(); d && d->mount)
      out.kept.emplace_back();  // mounted over in the moment between
    else
      out.outcome = platform::fail(std::move(top).error());
    return out;
  }
  WalkSteps steps;
  steps.entry = [&](const DirHandle& folder, const RelPath& rel, const DirEntry& entry) {
    // Only entered here; it is removed in `left`, once it has been emptied.
    if (entry.kind == EntryKind::folder) return true;
    if (entry.kind == EntryKind::mount) {
      out.kept.push_back(rel / entry.name);
      return false;
    }
    removing(folder, entry.name);
    if (::unlinkat(folder.fd(), entry.name.c_str(), 0) != 0 && errno != ENOENT)
      failed(folder.path() / entry.name, errno);
    return false;
  };
  steps.left = [&](const DirHandle& folder, const RelPath& rel, const std::string& left) {
    removing(folder, left);
    if (::unlinkat(folder.fd(), left.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return;
    // Saved before later calls can change errno.
    const int err = errno;
    // With a/m kept, a cannot be empty, and that is no failure. Anything else that could not be
    // unlinked in it was already recorded by `entry`.
    if ((err == ENOTEMPTY || err == EEXIST) && holds_kept(out.kept, rel.join(left))) return;
    failed(folder.path() / left, err);
  };
  if (auto walked = walk_tree(*top, steps); !walked && out.outcome) out.outcome = std::move(walked);
  removing(parent, name);
  if (::unlinkat(parent.fd(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    const int err = errno;
    // Whatever is in `kept` lies below this folder, so no prefix check is needed.
    if (!((err == ENOTEMPTY || err == EEXIST) && !out.kept.empty())) failed(shown, err);
  }
  return out;
}

namespace {

// A mount table field with the table's escapes (\040 for a space, \011,
// \012, \134) taken back to the bytes they stand for.
std::string unescape_mount_field(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '7'; })) {
        // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a space. A backslash without three octal
        // digits after it is copied as it stands.
        out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

}  // namespace

// Gives the mount points in the table's order, the folder itself included if it is one. A table
// that cannot be opened gives an empty list.
std::vector<stdfs::path> mount_points_at_or_below(const stdfs::path& folder) {
  std::vector<stdfs::path> out;
  const stdfs::path root = lock_key(folder);
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    // "<id> <parent> <major:minor> <root> <mount point> ...": the fifth field.
    std::size_t at = 0;
    // Steps over four spaces: in "25 1 8:2 / /home rw" `at` ends at 11, the start of "/home".
    for (int field = 0; field < 4 && at != std::string::npos; ++field) {
      at = line.find(' ', at);
      if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) continue;
    const std::size_t end = line.find(' ', at);
    const stdfs::path point(unescape_mount_field(
        std::string_view(line).substr(at, end == std::string::npos ? std::string::npos : end - at)));
    // Compared part by part, not as text, so /a/bc is not taken to be below /a/b.
    auto [r, p] = std::mismatch(root.begin(), root.end(), point.begin(), point.end());
    if (r == root.end()) out.push_back(point);
  }
  return out;
}

TreeRemoval remove_entry_tree_keeping_mounts(const stdfs::path& path) {
  TreeRemoval out;
  const stdfs::path parent_path = path.has_parent_path() ? path.parent_path() : stdfs::path(".");
  const std::string name = path.filename().string();
  // The old path is read before `at` is replaced.
  if (name.empty() || name == "." || name == "..") {
    out.outcome = platform::fail(platform::Error("cannot remove " + path.string() + ": not an entry of a folder"));
    return out;
  }
  auto parent = DirHandle::open(parent_path);
  if (!parent) {
    // No folder, no entry in it.
    if (const auto* sys = parent.error().detail<SystemError>(); !sys || sys->code != ENOENT)
      out.outcome = platform::fail(std::move(parent).error());
    return out;
  }
  return remove_tree_keeping_mounts(*parent, name);
}

// chain_ always starts with the root and is one longer than names_: chain_[i + 1] is the folder
// opened as names_[i].
FolderCursor::FolderCursor(DirHandle root) { chain_.push_back(std::move(root)); }

// `depth` counts handles, the root included: 2 keeps the root and the first folder below it.
// Raising 0 to 1 also keeps depth - 1 from wrapping around.
void FolderCursor::forget_below(std::size_t depth) {
  if (depth == 0) depth = 1;  // the root stays
  if (chain_.size() > depth) {
    chain_.resize(depth);
    names_.resize(depth - 1);
  }
}

// The answer points into chain_, so it holds only until the cursor is next moved or cut back. Kept
// handles are reused without looking their names up again. An empty `rel` gives the root.
Result<const DirHandle*> FolderCursor::at(const std::vector<std::string>& rel, bool make) {
  std::vector<std::string> wanted;
  wanted.reserve(rel.size());
  for (const std::string& name : rel) {
    if (name.empty() || name == ".") continue;
    // Refused before the chain is touched, so the kept folders stay as they were.
    if (name == "..") {
      stdfs::path shown;
      for (const std::string& part : rel) shown /= part;
      return platform::fail("a path that climbs out of its folder: " + shown.string());
    }
    wanted.push_back(name);
  }
  // The deepest kept folder on the way, then one step at a time from there.
  std::size_t shared = 0;
  while (shared < names_.size() && shared < wanted.size() && names_[shared] == wanted[shared]) ++shared;
  // With a/b/c kept and a/b/d wanted, `shared` is 2: the root, a and b stay, and only d is opened.
  forget_below(shared + 1);
  stdfs::path walked;
  for (std::size_t i = 0; i < shared; ++i) walked /= wanted[i];
  for (std::size_t i = shared; i < wanted.size(); ++i) {
    walked /= wanted[i];
    const DirHandle& from = chain_.back();
    auto next = make ? from.make_folder(wanted[i]) : from.open_folder(wanted[i]);
    if (!next) {
      // The walked path, not the last step alone, is what the caller names.
      if (const NotAFolder* d = next.error().detail<NotAFolder>()) {
        const char* what = d->mount  ? " is a mount point, not a folder"
                           : d->link ? " is a link, not a folder"
                                     : " is not a folder";
        return platform::fail(platform::Error((root().path() / walked).string() + what)
                                  .with_detail(NotAFolder{walked, d->link, d->mount}));
      }
      return platform::fail(std::move(next).error());
    }
    // May move the chain's handles, so `from` must not be used after this. Adding each folder at
    // once keeps both lists in step, and a later failure still leaves the opened part for the next
    // call.
    chain_.push_back(std::move(*next));
    names_.push_back(wanted[i]);
  }
  return &chain_.back();
}

}  // namespace platform::fs
