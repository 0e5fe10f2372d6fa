#include "corvane/net/bundle.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "corvane/net/file_check.hpp"
#include "corvane/net/store_hooks.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/fs/path_text.hpp"
#include "platform/fs/shared_file.hpp"
#include "platform/runtime/blocking.hpp"
#include "platform/runtime/blocking_each.hpp"
#include "platform/text/utf8.hpp"

namespace corvane::net {

namespace fs = std::filesystem;
using error::CoreError;
using error::CoreResult;
using game::AssetItem;
using platform::runtime::Task;

BundleShared::BundleShared(std::uint32_t job_limit, std::uint64_t total_jobs)
    : slots(job_limit == 0 ? 1 : job_limit),
      started(std::make_shared<std::atomic<std::uint64_t>>(0)),
      stop(std::make_shared<std::atomic<bool>>(false)),
      total(total_jobs) {}

namespace {

// The text of a task that ended by an exception instead of a value.
std::string task_failure_text(const std::exception& e) {
  if (const auto* se = dynamic_cast<const boost::system::system_error*>(&e);
      se && se->code() == boost::asio::error::operation_aborted)
    return "task cancelled";
  return std::string("task failed: ") + e.what();
}

// Metadata can be read: the file (or directory, or anything else) is there.
bool present(const fs::path& p) {
  std::error_code ec;
  [[maybe_unused]] auto st = fs::status(p, ec);
  return !ec;
}

// Writes `content` beside `target` under a temporary name and renames it into
// place, so an interrupted write never leaves a cut-off file that later
// passes would take as present.
std::optional<std::string> write_new_file(const fs::path& target, const std::string& content) {
  auto file = platform::fs::NewFile::replace(target);
  if (!file) return platform::error_string(file.error());
  if (auto w = file->write(content); !w) return platform::error_string(w.error());
  if (auto c = file->commit(); !c) return platform::error_string(c.error());
  return std::nullopt;
}

// Places one text file: its directory first, then the file when it is not
// there yet. Blocking.
std::optional<std::string> place_text_file(const game::TextFile& file) {
  const fs::path path(file.path);
  const fs::path dir = path.parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return "cannot create directory " + dir.string() + ": " + ec.message();
  }
  if (present(path)) return std::nullopt;
  return write_new_file(path, file.content);
}

// Files up to this size are hashed by the job itself: handing them to the
// blocking pool and back costs more than reading and hashing them. Larger
// ones go to the pool.
constexpr std::uintmax_t kHashInline = 256 * 1024;

// Runs `fn`, which hashes the file at `path`, right here for a small regular
// file, else on the blocking pool (anything that is not a regular file, a
// pipe say, could keep a read waiting).
template <class F>
Task<std::invoke_result_t<F>> hash_job(fs::path path, F fn) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (!ec && fs::is_regular_file(status)) {
    const auto size = fs::file_size(path, ec);
    if (!ec && size <= kHashInline) co_return fn();
  }
  auto job = platform::runtime::run_blocking(std::move(fn));
  auto r = co_await std::move(job);
  co_return r;
}

// The order in which a survey takes its items: largest expected file first,
// so the big ones do not end up alone on one thread at the end.
std::vector<std::size_t> largest_first(const std::vector<std::uint64_t>& sizes) {
  std::vector<std::size_t> order(sizes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
  return order;
}

// What one survey learnt of each folder the first time it looked into it:
// whether the folder was there. A folder missing then holds none of the
// survey's files later either (one writer per game folder; a file of it
// appears only by this pass placing it, after its own look), so each of its
// files is missing without a look of its own: a fresh game folder costs one
// look per folder, not one per file. The folders are told apart once, before
// the survey, so that its threads only read and set one byte per folder.
class FolderLooks {
 public:
  explicit FolderLooks(const std::vector<AssetItem>& items) : folder_(items.size(), kNone) {
    std::unordered_map<std::string_view, std::uint32_t> index;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const game::DownloadFile* file = items[i].if_download();
      if (file == nullptr) continue;
      const std::string_view dir = folder_text(file->path);
      if (dir.empty()) continue;
      folder_[i] = index.try_emplace(dir, static_cast<std::uint32_t>(index.size())).first->second;
    }
    state_ = std::make_unique<std::atomic<std::uint8_t>[]>(index.size());
    count_ = index.size();
  }
  // How many folders the items lie in, and item `i`'s folder's number among
  // them (StorePlacer::kNoFolder for none).
  std::size_t count() const { return count_; }
  std::size_t number(std::size_t i) const { return folder_[i] == kNone ? StorePlacer::kNoFolder : folder_[i]; }
  // Whether item `i`'s folder was missing at the survey's first look into it.
  bool missing(std::size_t i) const { return folder_[i] != kNone && state_[folder_[i]].load() == kMissing; }
  // Notes what a look at item `i` (at `path`) found, the first time its
  // folder is seen: a file there means the folder is there; a missing one
  // takes one look at the folder.
  void learn(std::size_t i, const std::string& path, bool file_there) {
    if (folder_[i] == kNone) return;
    std::atomic<std::uint8_t>& state = state_[folder_[i]];
    if (state.load() != kUnseen) return;
    bool there = file_there;
    if (!there) {
      struct stat st {};
      const std::string dir(folder_text(path));
      there = ::stat(dir.c_str(), &st) == 0 || errno != ENOENT;
    }
    std::uint8_t unseen = kUnseen;
    state.compare_exchange_strong(unseen, there ? kThere : kMissing);
  }

 private:
  // The text before the last "/", or none for a name without one.
  static std::string_view folder_text(std::string_view path) {
    const std::size_t cut = path.rfind('/');
    if (cut == std::string_view::npos || cut == 0) return {};
    return path.substr(0, cut);
  }
  static constexpr std::uint32_t kNone = UINT32_MAX;
  static constexpr std::uint8_t kUnseen = 0, kThere = 1, kMissing = 2;
  std::vector<std::uint32_t> folder_;  // per item: its folder's number
  std::unique_ptr<std::atomic<std::uint8_t>[]> state_;
  std::size_t count_ = 0;
};

// What the survey found: per item, the entry that fetches it when it is
// missing or differs. The entries are made by the survey's own threads, so
// the pass's jobs, which run one after the other, only hand them on.
using Fetches = std::vector<std::optional<DownloadEntry>>;

// The files a survey found there but unreadable for the game, or in bits
// other than their published ones: the Play log names each, with what was
// done, by path.
struct Unreadable {
  std::mutex lock;
  std::vector<std::pair<std::string, std::string>> lines;  // path, line
  void add(const std::string& path, std::string line) {
    std::lock_guard hold(lock);
    lines.emplace_back(path, std::move(line));
  }
};

std::string unreadable_note(const std::string& path) {
  return path + ": its mode or owner no longer lets the game read it; a fresh copy is put in place";
}

// Looks at every downloadable file of the placement pass on `threads`
// threads of the blocking pool (the job limit, which bounds the files hashed
// at once): whether it is there and, for a present file with an expected
// digest, whether its content matches. Each file is read once. With a check
// ahead, the files it covers are not read again: the survey queues the rest
// on the check's lane behind it, and looks at the covered ones once the
// check is over, when a file it found good and that is still the same is
// taken as matching without a read. The jobs then only report and hand on
// what was found.
Task<Fetches> survey_placement(std::shared_ptr<const std::vector<AssetItem>> list,
                               std::shared_ptr<KnownGood> known_good, unsigned threads,
                               std::shared_ptr<CheckAhead> ahead, std::shared_ptr<StorePlacer> placer,
                               std::shared_ptr<Unreadable> unreadable) {
  const std::vector<AssetItem>& items = *list;
  auto found = std::make_shared<Fetches>(items.size());
  std::vector<std::uint64_t> sizes(items.size(), 0);
  for (std::size_t i = 0; i < items.size(); ++i)
    if (const game::DownloadFile* file = items[i].if_download()) sizes[i] = file->size;
  auto order = largest_first(sizes);
  std::erase_if(order, [&](std::size_t i) { return items[i].if_download() == nullptr; });
  // A file the record holds (found good by the check ahead, or by the last
  // preparation) is taken as matching while it is unchanged; any other file
  // is read. One missing or differing is put in place from the store where
  // it can be, and fetched otherwise.
  auto folders = std::make_shared<FolderLooks>(items);
  if (placer) placer->number_folders(folders->count());
  auto look = [&items, known_good, found, placer, folders, unreadable](std::size_t i) {
    const game::DownloadFile& file = *items[i].if_download();
    Found f = Found::absent;
    struct stat seen {};
    if (!folders->missing(i)) {
      f = check_download_file(file, known_good.get(), known_good.get(), &seen);
      folders->learn(i, file.path, f != Found::absent);
    }
    if (f != Found::absent && f != Found::differing && f != Found::unreadable && f != Found::mode_changed) return;
    struct stat now {};
    const bool placed = placer && !file.sha1.empty() && placer->place(file.path, file.sha1, folders->number(i), &now);
    if (f == Found::unreadable) unreadable->add(file.path, unreadable_note(file.path));
    // The store's own file, its bits put back, is the same file still: every
    // folder that shares it was mended with it.
    if (f == Found::mode_changed)
      unreadable->add(file.path, mode_note(file.path, seen.st_mode, false,
                                           placed && now.st_dev == seen.st_dev && now.st_ino == seen.st_ino));
    if (placed) return;
    (*found)[i] = download_entry_for(items[i]);
  };
  const auto& confirm = look;
  // `items` outlives the wait: this frame holds the list and stays suspended
  // until every call has returned.
  if (!ahead) {
    co_await platform::runtime::run_blocking_each(std::move(order), look, threads);
    co_return std::move(*found);
  }
  std::vector<std::size_t> covered;
  std::erase_if(order, [&](std::size_t i) {
    if (!ahead->covers(*items[i].if_download())) return false;
    covered.push_back(i);
    return true;
  });
  using platform::runtime::BlockingLane;
  auto rest = ahead->lane().post(std::move(order), look);
  auto checked = ahead->finished();
  co_await std::move(checked);
  auto again = ahead->lane().post(std::move(covered), confirm);
  auto rest_done = BlockingLane::wait(std::move(rest));
  co_await std::move(rest_done);
  auto again_done = BlockingLane::wait(std::move(again));
  co_await std::move(again_done);
  co_return std::move(*found);
}

// What the survey of the verification pass found for one present file with
// an expected digest: whether its content differs, or why it could not be
// hashed.
using Verdict = CoreResult<bool>;

// Counts the job and queues its start message when the channel has room;
// otherwise gives the message back, to be sent with a wait. (A closed
// channel drops it either way.)
std::optional<BundleProgress> announce(const BundleShared& shared, const ProgressSender& progress, const char* stage) {
  const std::uint64_t current = shared.started->fetch_add(1) + 1;
  if (progress.try_send(BundleProgress{current, shared.total, stage})) return std::nullopt;
  return BundleProgress{current, shared.total, stage};
}

// Counts the job and sends its start message, waiting for room in the
// channel only when it is full.
Task<void> report_start(BundleShared shared, ProgressSender progress, const char* stage) {
  if (auto pending = announce(shared, progress, stage)) {
    auto send = progress.send(std::move(*pending));
    co_await std::move(send);
  }
}

// A job's own work for one item of the placement pass, while it holds a
// permit.
Task<CoreResult<std::optional<DownloadEntry>>> place_item(AssetItem item, std::shared_ptr<KnownGood> known_good) {
  if (const game::TextFile* text = item.if_c_file()) {
    auto job = platform::runtime::run_blocking([file = *text] { return place_text_file(file); });
    auto failure = co_await std::move(job);
    if (failure) co_return error::core_fail(CoreError::io(std::move(*failure)));
    co_return std::optional<DownloadEntry>{};
  }
  const game::DownloadFile& file = *item.if_download();
  if (present(fs::path(file.path))) {
    if (file.sha1.empty()) co_return std::optional<DownloadEntry>{};
    bool mismatch = true;
    try {
      const fs::path path(file.path);
      auto compare = [path, sha1 = file.sha1] { return file_sha1_mismatch(path, sha1); };
      auto job = hash_job(path, std::move(compare));
      mismatch = co_await std::move(job);
    } catch (const std::exception&) {
      // A hash that did not complete leaves the file to be fetched again.
    }
    if (!mismatch) {
      if (known_good) known_good->add(file.path, file.sha1);
      co_return std::optional<DownloadEntry>{};
    }
  }
  co_return download_entry_for(item);
}

}  // namespace

bool file_sha1_mismatch(const fs::path& path, const std::string& expected) {
  auto digest = platform::crypto::digest_file_hex(path, platform::crypto::DigestAlgorithm::Sha1);
  if (!digest) return true;
  return *digest != expected;
}

std::optional<DownloadEntry> download_entry_for(const AssetItem& item) {
  const game::DownloadFile* file = item.if_download();
  if (!file) return std::nullopt;
  DownloadEntry e;
  e.url = file->url;
  e.path = fs::path(file->path);
  // The common shape, "<folder>/<name>" with a plain name, is split on its
  // text; anything else takes the path's own parts.
  const std::string& text = file->path;
  const std::size_t cut = text.rfind('/');
  const std::string_view last = cut == std::string::npos ? std::string_view() : std::string_view(text).substr(cut + 1);
  if (cut != std::string::npos && cut > 0 && !last.empty() && last != "." && last != ".." &&
      text.find("//") == std::string::npos && e.path.has_relative_path()) {
    e.dir = fs::path(text.substr(0, cut));
    e.name = platform::text::to_valid_utf8(last);
  } else {
    if (e.path.empty() || !e.path.has_relative_path())
      e.dir = ".";
    else
      e.dir = e.path.parent_path();
    const fs::path name = e.path.filename();
    e.name = name == ".." ? std::string() : platform::fs::path_text(name);
  }
  e.label = item.kind() == AssetItem::Kind::native_asset ? "natives" : "assets";
  if (!file->sha1.empty()) e.sha1 = file->sha1;
  e.size = file->size;
  return e;
}

namespace {

Task<CoreResult<std::optional<DownloadEntry>>> placement_job(AssetItem item, BundleShared shared,
                                                             ProgressSender progress) {
  auto acquire = shared.slots.acquire();
  auto permit = co_await std::move(acquire);
  if (shared.stop->load()) co_return std::optional<DownloadEntry>{};
  CoreResult<std::optional<DownloadEntry>> r{std::optional<DownloadEntry>{}};
  try {
    auto reported = report_start(shared, progress, "bundle");
    co_await std::move(reported);
    auto work = place_item(std::move(item), shared.known_good);
    r = co_await std::move(work);
  } catch (const std::exception& e) {
    r = error::core_fail(CoreError::io(task_failure_text(e)));
  }
  // Raised while the permit is still held, so no waiting job starts after a
  // failure.
  if (!r) shared.stop->store(true);
  co_return r;
}

}  // namespace

Task<CoreResult<std::vector<DownloadEntry>>> run_bundle(std::vector<AssetItem> items, ProgressSender progress,
                                                        std::uint32_t job_limit, std::shared_ptr<KnownGood> known_good,
                                                        std::shared_ptr<CheckAhead> ahead,
                                                        std::shared_ptr<platform::store::FileStore> store) {
  auto list = std::make_shared<const std::vector<AssetItem>>(std::move(items));
  auto run = run_shared_bundle(std::move(list), std::move(progress), job_limit, std::move(known_good), std::move(ahead),
                               std::move(store));
  auto entries = co_await std::move(run);
  co_return entries;
}

Task<CoreResult<std::vector<DownloadEntry>>> run_shared_bundle(std::shared_ptr<const std::vector<AssetItem>> list,
                                                               ProgressSender progress, std::uint32_t job_limit,
                                                               std::shared_ptr<KnownGood> known_good,
                                                               std::shared_ptr<CheckAhead> ahead,
                                                               std::shared_ptr<platform::store::FileStore> store) {
  const std::vector<AssetItem>& items = *list;
  if (items.empty()) {
    if (ahead) {
      auto checked = ahead->finished();
      co_await std::move(checked);
    }
    co_return std::vector<DownloadEntry>{};
  }
  if (known_good) known_good->reserve(items.size());
  auto placer = store ? std::make_shared<StorePlacer>(std::move(store), known_good) : nullptr;
  auto unreadable = std::make_shared<Unreadable>();
  auto survey = survey_placement(list, known_good, std::max(job_limit, 1u), std::move(ahead), std::move(placer),
                                 unreadable);
  auto found = co_await std::move(survey);
  std::sort(unreadable->lines.begin(), unreadable->lines.end());
  for (auto& [path, line] : unreadable->lines) {
    auto send = progress.send(FileNote{std::move(line)});
    co_await std::move(send);
  }
  BundleShared shared(job_limit, items.size());
  shared.known_good = std::move(known_good);
  // One job per item, reported in the order of the list. A downloadable file
  // was read by the survey, so its job only hands on what was found; a text
  // file is written by its job. The first failure ends the pass, and the
  // jobs after it never start.
  std::vector<DownloadEntry> entries;
  entries.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    CoreResult<std::optional<DownloadEntry>> r{std::optional<DownloadEntry>{}};
    if (items[i].if_download() == nullptr) {
      auto job = placement_job(items[i], shared, progress);
      r = co_await std::move(job);
    } else {
      try {
        // Only a full channel costs a wait (and a task frame).
        if (auto pending = announce(shared, progress, "bundle")) {
          auto send = progress.send(std::move(*pending));
          co_await std::move(send);
        }
        r = std::move(found[i]);
      } catch (const std::exception& e) {
        r = error::core_fail(CoreError::io(task_failure_text(e)));
      }
    }
    if (!r) co_return error::core_fail(std::move(r).error());
    if (*r) entries.push_back(std::move(**r));
  }
  co_return entries;
}

Task<CoreResult<std::vector<std::string>>> verify_shared_bundle(std::shared_ptr<const std::vector<AssetItem>> list,
                                                                ProgressSender progress, std::uint32_t job_limit,
                                                                std::shared_ptr<KnownGood> known_good,
                                                                VerifyTrust trust) {
  // Every candidate is looked at once, on as many threads of the blocking
  // pool as the job limit allows: whether it is there, and for a present
  // file not already known good this preparation, its digest. Candidates
  // point into the list, which this frame keeps until the pass is over.
  const std::vector<AssetItem>& items = *list;
  struct Candidate {
    const game::DownloadFile* file = nullptr;
    bool present = false;
    std::optional<Verdict> verdict;
  };
  auto candidates = std::make_shared<std::vector<Candidate>>();
  candidates->reserve(items.size());
  // The candidates to look at, by their place among the candidates, and
  // their expected sizes.
  std::vector<std::size_t> looked;
  std::vector<std::uint64_t> sizes;
  const bool trust_confirmed = trust == VerifyTrust::confirmed && known_good;
  for (const auto& item : items) {
    const game::DownloadFile* file = item.if_download();
    if (!file || file->sha1.empty()) continue;
    // Confirmed by this preparation's placement pass or download: present
    // and matching, as confirmed.
    if (trust_confirmed && known_good->confirmed(file->path, file->sha1)) {
      candidates->push_back(Candidate{file, true, Verdict(false)});
      continue;
    }
    looked.push_back(candidates->size());
    candidates->push_back(Candidate{file, false, std::nullopt});
    sizes.push_back(file->size);
  }
  auto look = [candidates, known_good, looked](std::size_t at) {
    Candidate& c = (*candidates)[looked[at]];
    struct stat now {};
    if (::stat(c.file->path.c_str(), &now) != 0) return;
    c.present = true;
    // Bits other than its published ones, or ones that keep the game from
    // reading it: it differs, and the repair puts it right and names it.
    if (!in_published_mode(now) || !platform::fs::may_read(now)) {
      c.verdict = Verdict(true);
      return;
    }
    try {
      if (known_good && known_good->holds(c.file->path, c.file->sha1, now)) {
        c.verdict = Verdict(false);
        return;
      }
      auto digest = platform::crypto::digest_file_hex(fs::path(c.file->path), platform::crypto::DigestAlgorithm::Sha1);
      if (!digest)
        c.verdict = error::core_fail(CoreError::Io{digest.error()});
      else
        c.verdict = Verdict(*digest != c.file->sha1);
    } catch (const std::exception& e) {
      c.verdict = error::core_fail(CoreError::io(task_failure_text(e)));
    }
  };
  if (!looked.empty())
    co_await platform::runtime::run_blocking_each(largest_first(sizes), look, std::max(job_limit, 1u));

  // Each present file is one job of the pass, reported in the order of the
  // list; the first that could not be hashed ends the pass.
  std::uint64_t jobs = 0;
  for (const auto& c : *candidates) jobs += c.present ? 1 : 0;
  BundleShared shared(job_limit, jobs);
  std::vector<std::string> differing;
  for (auto& c : *candidates) {
    if (!c.present) continue;
    try {
      if (auto pending = announce(shared, progress, "verify")) {
        auto send = progress.send(std::move(*pending));
        co_await std::move(send);
      }
    } catch (const std::exception& e) {
      c.verdict = error::core_fail(CoreError::io(task_failure_text(e)));
    }
    if (!*c.verdict) co_return error::core_fail(std::move(*c.verdict).error());
    if (**c.verdict) differing.push_back(platform::text::to_valid_utf8(c.file->path));
  }
  co_return differing;
}

}  // namespace corvane::net
