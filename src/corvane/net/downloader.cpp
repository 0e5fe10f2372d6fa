#include "corvane/net/downloader.hpp"

#include "platform/http/digest_rule.hpp"
#include "platform/http/fetch_policy.hpp"
#include "platform/runtime/cpu_count.hpp"
#include "platform/runtime/timer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>
#include <system_error>

#include "corvane/net/http.hpp"
#include "corvane/net/network_error.hpp"
#include "corvane/net/rate_window.hpp"
#include "corvane/net/store_hooks.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/fs/temp_name.hpp"
#include "platform/http/fetch_file.hpp"
#include "platform/runtime/batch.hpp"
#include "platform/store/file_store.hpp"

namespace corvane::net {

namespace fs = std::filesystem;
using platform::runtime::Task;

namespace {

using Fetch = std::expected<void, DownloadError>;

// The threads that hand a batch's files to the store beside its transfers.
constexpr unsigned kAdoptionThreads = 2;

std::unexpected<DownloadError> io_failure(std::string text) {
  return std::unexpected(DownloadError{DownloadError::Io{platform::Error(std::move(text))}});
}

std::unexpected<DownloadError> cancelled() { return io_failure("download cancelled"); }

// The fetch's failure as the downloader tells it.
DownloadError download_failure(const DownloadEntry& entry, platform::http::FetchFailure failure) {
  using Kind = platform::http::FetchFailure::Kind;
  switch (failure.kind) {
    case Kind::status: return DownloadError{DownloadError::Http{status_error(failure.answered_url, failure.status)}};
    case Kind::no_answer: return download_error_from(entry.url, std::move(failure.error));
    case Kind::digest:
      return DownloadError{DownloadError::ChecksumMismatch{entry.name, failure.expected, failure.actual}};
    // Our own file's error as it is, so its errno tells a full disk.
    default: return DownloadError{DownloadError::Io{std::move(failure.error)}};
  }
}

}  // namespace

std::size_t slot_cap(std::optional<unsigned> cpus) {
  if (!cpus) return 32;
  std::size_t cap = static_cast<std::size_t>(*cpus) * 8;
  return std::clamp<std::size_t>(cap, 4, 64);
}

std::size_t effective_concurrency(std::uint32_t requested, std::size_t cap) {
  if (requested == 0) return 1;
  return std::min<std::size_t>(requested, cap);
}

namespace {

// The common shape, decided on the text alone: `path` is `dir`, one "/" and
// a plain file name, and nothing in it is "..". Anything else takes the full
// lexical check.
bool plainly_inside(const DownloadEntry& entry) {
  const std::string& path = entry.path.native();
  const std::string& dir = entry.dir.native();
  if (dir.empty() || path.size() <= dir.size() + 1 || !path.starts_with(dir) || path[dir.size()] != '/') return false;
  const std::string_view name = std::string_view(path).substr(dir.size() + 1);
  if (name == "." || name == ".." || name.find('/') != std::string_view::npos) return false;
  const std::string_view d(dir);
  if (d == ".." || d.starts_with("../") || d.ends_with("/..") || d.find("/../") != std::string_view::npos) return false;
  return true;
}

// The form under which two entries name one target, cheap for the
// common case of an absolute path with nothing to normalise.
std::string target_key(const fs::path& p) {
  const std::string& s = p.native();
  if (!s.empty() && s.front() == '/' && s.find("//") == std::string::npos && s.find("/./") == std::string::npos &&
      s.find("/../") == std::string::npos && !s.ends_with("/.") && !s.ends_with("/..") && s.back() != '/')
    return s;
  return fs::absolute(p).lexically_normal().native();
}

}  // namespace

std::optional<std::string> unsafe_target(const DownloadEntry& entry) {
  if (plainly_inside(entry)) return std::nullopt;
  if (entry.path.empty()) return "empty download target";
  for (const auto& part : entry.path)
    if (part == "..") return "download target leaves its folder: " + entry.path.string();
  if (!entry.dir.empty()) {
    auto dir = entry.dir.lexically_normal();
    auto path = entry.path.lexically_normal();
    auto rel = path.lexically_relative(dir);
    if (rel.empty() || *rel.begin() == ".." || rel == ".")
      return "download target " + entry.path.string() + " is outside " + entry.dir.string();
  }
  return std::nullopt;
}

std::error_code MadeFolders::ensure(const fs::path& dir) {
  {
    std::lock_guard hold(lock_);
    if (made_.contains(dir.native())) return {};
  }
  std::error_code ec;
  const bool fresh = fs::create_directories(dir, ec);
  if (ec) return ec;
  // A folder made just now holds nothing left behind.
  if (!fresh) platform::fs::remove_stale_temporaries(dir);
  std::lock_guard hold(lock_);
  made_.insert(dir.native());
  return {};
}

std::shared_ptr<const platform::fs::DirHandle> MadeFolders::folder(const fs::path& dir) {
  {
    std::lock_guard hold(lock_);
    if (auto it = open_.find(dir.native()); it != open_.end()) return it->second;
    if (open_.size() >= kKeptFolders) return nullptr;
  }
  auto opened = platform::fs::DirHandle::open(dir);
  if (!opened) return nullptr;
  auto handle = std::make_shared<const platform::fs::DirHandle>(std::move(*opened));
  std::lock_guard hold(lock_);
  if (open_.size() >= kKeptFolders) return handle;
  return open_.try_emplace(dir.native(), std::move(handle)).first->second;
}

Task<Fetch> fetch_entry(platform::http::Client client, DownloadEntry entry, Counter bytes_done, EntryFetch with) {
  const std::shared_ptr<MadeFolders>& folders = with.folders;
  const std::shared_ptr<KnownGood>& known_good = with.known_good;
  const std::shared_ptr<platform::store::FileStore>& store = with.store;
  std::function<void()>& transferred = with.transferred;
  if (platform::http::raised(with.stop)) co_return cancelled();
  fs::path parent;
  if (entry.dir.empty()) {
    parent = entry.path.parent_path();
    if (parent.empty()) parent = ".";
  }
  const fs::path& dir = entry.dir.empty() ? parent : entry.dir;
  // Made right here: a folder costs a system call or two, less than a
  // hand-off to the blocking pool; within a batch, only the first file of
  // each folder pays them.
  {
    std::error_code ec;
    if (folders)
      ec = folders->ensure(dir);
    else if (const bool fresh = fs::create_directories(dir, ec); !ec && !fresh)
      platform::fs::remove_stale_temporaries(dir);
    if (ec) co_return io_failure("cannot create " + dir.string() + ": " + ec.message());
  }
  // The file goes straight into `dir` (the usual case): its folder handle
  // is the batch's, opened once.
  std::shared_ptr<const platform::fs::DirHandle> folder;
  std::string name;
  if (folders) {
    // The path is exactly "<dir>/<name>", told from the text alone.
    const std::string& path = entry.path.native();
    const std::string& in = dir.native();
    const std::size_t cut = path.rfind('/');
    if (cut != std::string::npos && cut + 1 < path.size() && cut == in.size() && path.compare(0, cut, in) == 0) {
      name = path.substr(cut + 1);
      if (name != "." && name != "..") folder = folders->folder(dir);
    }
  }
  // Before a fetch: a verified copy the store holds is put in place instead.
  if (store && entry.sha1) {
    auto placing = place_from_store(store, landing_of(folder, name, entry.path), entry.path, *entry.sha1, known_good,
                                    entry.executable);
    const bool placed = co_await std::move(placing);
    if (placed) {
      bytes_done->fetch_add(entry.size);
      if (transferred) std::exchange(transferred, nullptr)();
      co_return Fetch{};
    }
  }

  platform::http::FileFetch job;
  job.sources.push_back(entry.url);
  job.target = folder ? platform::http::FileTarget::in(folder, name) : platform::http::FileTarget::at(entry.path);
  // A game file gets its canonical bits, never those of the file it
  // replaces (which another folder's change may have given it).
  job.target.mode = platform::store::canonical_mode(entry.executable);
  if (entry.sha1) job.digests.push_back({platform::crypto::DigestAlgorithm::Sha1, *entry.sha1});
  job.retry = platform::http::kFileRetry;
  job.sleep = std::move(with.sleep);
  job.bytes = bytes_done;
  job.stop = with.stop;
  job.transferred = std::move(transferred);
  auto fetching = platform::http::fetch_file(std::move(client), std::move(job));
  auto fetched = co_await std::move(fetching);
  if (!fetched) co_return std::unexpected(download_failure(entry, std::move(fetched).error()));
  // Noted as known good by what the file is now, after the rename; through
  // the folder's handle when there is one, without walking the path again.
  // After a verified put-in-place: the store takes the file over first
  // (its link moves the file's change time).
  if ((known_good || store) && entry.sha1) {
    // Without the store, the folder's handle or the path is all it takes.
    Landing landing = store ? landing_of(folder, name, entry.path) : Landing{folder, folder ? name : std::string()};
    if (store && with.adoptions)
      with.adoptions->add(std::move(landing), entry.path, *entry.sha1, entry.executable);
    else
      adopt_fetched(landing, entry.path, *entry.sha1, store.get(), known_good.get(), entry.executable);
  }
  co_return Fetch{};
}

namespace {

// What the tasks of one batch share.
struct Batch {
  explicit Batch(ProgressSender p) : progress(std::move(p)) {}
  std::vector<DownloadEntry> entries;  // each moved out by its task
  platform::http::Client client;
  Counter bytes_done = std::make_shared<std::atomic<std::uint64_t>>(0);
  Counter files_done = std::make_shared<std::atomic<std::uint64_t>>(0);
  ProgressSender progress;
  std::uint64_t total_files = 0;
  platform::runtime::SleepFn sleep;
  std::shared_ptr<KnownGood> known_good;
  std::shared_ptr<MadeFolders> folders = std::make_shared<MadeFolders>();
  std::shared_ptr<platform::store::FileStore> store;
  // The files this batch put in place, on their way into the store.
  std::shared_ptr<StoreAdoptions> adoptions;
};

// One entry of a batch, in its slot: the transfer, the file-done message.
Task<CoreResult<void>> download_entry_task(std::shared_ptr<Batch> batch, std::size_t index,
                                           platform::runtime::BatchSlot slot) {
  DownloadEntry entry = std::move(batch->entries[index]);
  std::string label = entry.label.value_or("");
  // The slot is held while the body is on its way and no longer: checking
  // it, putting it in place and reporting it run beside the next transfer,
  // so the connections of a batch stay busy (and stay open).
  EntryFetch with{batch->sleep,      slot.stop(),  batch->folders,  [slot] { slot.release(); },
                  batch->known_good, batch->store, batch->adoptions};
  auto fetch = fetch_entry(batch->client, std::move(entry), batch->bytes_done, std::move(with));
  auto r = co_await std::move(fetch);
  if (!r) co_return error::core_fail(CoreError(std::move(r).error()));
  const std::uint64_t done = batch->files_done->fetch_add(1) + 1;
  auto send = batch->progress.send(DownloadFileDone{done, batch->total_files, std::move(label)});
  co_await std::move(send);
  co_return CoreResult<void>{};
}

CoreError task_thrown(const platform::runtime::Thrown& thrown) {
  if (!thrown.what) return CoreError::Archive{"download task did not complete"};
  return CoreError::Archive{"download task did not complete: " + *thrown.what};
}

// The batch's rate window, read by the byte ticks and after each file from
// any thread.
class SharedRate {
 public:
  explicit SharedRate(std::uint64_t total_bytes) : window_(total_bytes) {}
  std::optional<RateReading> add(std::uint64_t bytes_done) {
    std::lock_guard hold(lock_);
    return window_.add(RateWindow::Clock::now(), bytes_done);
  }

 private:
  std::mutex lock_;
  RateWindow window_;
};

// Samples the batch's bytes every `tick` until the batch stops, with the
// rate and the time left they give, so a large file shows its speed while
// it arrives; a full channel skips a sample rather than holding the batch
// up.
Task<void> tick_bytes(ProgressSender progress, Counter bytes_done, std::uint64_t total,
                      std::shared_ptr<std::atomic<bool>> stop, std::chrono::milliseconds tick,
                      std::shared_ptr<SharedRate> rate) {
  for (;;) {
    auto wait = platform::runtime::sleep_for(tick);
    co_await std::move(wait);
    if (stop->load()) break;
    const std::uint64_t done = bytes_done->load();
    if (auto reading = rate->add(done)) {
      progress.try_send(DownloadRate{reading->bytes_per_second});
      if (reading->eta_seconds) progress.try_send(DownloadEta{*reading->eta_seconds});
    }
    if (!progress.try_send(DownloadBytes{done, total}) && progress.channel().closed()) break;
  }
}

// After each file: the rate and the time left, when the window has a reading.
Task<void> report_rate(std::shared_ptr<SharedRate> rate, Counter bytes_done, ProgressSender progress) {
  auto reading = rate->add(bytes_done->load());
  if (!reading) co_return;
  auto send_rate = progress.send(DownloadRate{reading->bytes_per_second});
  co_await std::move(send_rate);
  if (reading->eta_seconds) {
    auto send_eta = progress.send(DownloadEta{*reading->eta_seconds});
    co_await std::move(send_eta);
  }
}

}  // namespace

CoreResult<Downloader> Downloader::create(std::uint64_t timeout_secs, std::uint32_t max_concurrent, bool ipv4_only,
                                          std::optional<platform::url::IpAddress> doh_server,
                                          DownloaderOptions options) {
  auto client = build_client(timeout_secs, ipv4_only, doh_server, TimeoutMode::stall, options.hooks);
  if (!client) return error::core_fail(CoreError::Http{client.error().context("cannot build the HTTP client")});
  auto cpus = options.cpus ? *options.cpus : platform::runtime::available_cpus();
  return Downloader(std::move(*client), effective_concurrency(max_concurrent, slot_cap(cpus)), std::move(options.sleep),
                    std::move(options.known_good), std::move(options.store), options.bytes_tick);
}

Task<CoreResult<void>> Downloader::download_all(std::vector<DownloadEntry> entries, ProgressSender progress) const {
  if (entries.empty()) co_return CoreResult<void>{};
  for (const auto& e : entries) {
    if (auto why = unsafe_target(e)) co_return error::core_fail(CoreError::InvalidData{*why});
    // A file is code or data the game runs on: with no digest to check it
    // against, only a transport that vouches for it may bring it, whichever
    // road asked for it.
    if (auto refused = platform::http::undigested_refusal(e.path.string(), e.url, e.sha1.has_value()))
      co_return error::core_fail(CoreError::InvalidData{*refused});
  }

  // Entries naming one target (asset objects sharing a hash) are fetched
  // once, so no two tasks ever write the same file.
  auto batch = std::make_shared<Batch>(progress);
  batch->entries.reserve(entries.size());
  std::unordered_set<std::string> seen;
  seen.reserve(entries.size());
  for (auto& e : entries)
    if (seen.insert(target_key(e.path)).second) batch->entries.push_back(std::move(e));

  std::uint64_t total_bytes = 0;
  for (const auto& e : batch->entries) total_bytes += e.size;
  batch->total_files = batch->entries.size();
  batch->client = client_;
  batch->sleep = sleep_;
  batch->known_good = known_good_;
  batch->store = store_;
  if (store_) batch->adoptions = std::make_shared<StoreAdoptions>(store_, known_good_, kAdoptionThreads);
  // Whatever way the batch ends (success, first failure, its caller
  // cancelled), tasks still going stop: the HTTP engine may finish a
  // request after its task was cancelled, and no file may land after that.
  // The runner raises the flag before the tasks are dropped, so transfers
  // the engine still runs stop at their next chunk.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // With byte ticks, the window's first sample is the batch's start, so the
  // first tick has a rate to tell.
  auto rate = std::make_shared<SharedRate>(total_bytes);
  if (bytes_tick_.count() > 0) {
    rate->add(0);
    progress.try_send(DownloadBytes{0, total_bytes});
    platform::runtime::spawn_detached(tick_bytes(progress, batch->bytes_done, total_bytes, stop, bytes_tick_, rate));
  }

  platform::runtime::BatchPlan<void, CoreError> plan;
  plan.count = batch->entries.size();
  plan.limit = max_concurrent_;
  plan.on_failure = platform::runtime::OnFailure::stop_the_rest;
  plan.body = [batch](std::size_t i, platform::runtime::BatchSlot slot) {
    return download_entry_task(batch, i, std::move(slot));
  };
  plan.thrown = [](std::size_t, const platform::runtime::Thrown& thrown) { return task_thrown(thrown); };
  plan.after_each = [rate, batch] { return report_rate(rate, batch->bytes_done, batch->progress); };
  plan.stop = stop;
  auto running = platform::runtime::run_batch(std::move(plan));
  auto done = co_await std::move(running);
  // A batch that ends before a tick (a fast link) still shows its whole
  // count: the last sample is the total.
  if (done && bytes_tick_.count() > 0) {
    auto last = progress.send(DownloadBytes{total_bytes, total_bytes});
    co_await std::move(last);
  }
  // The batch ends once the store and the record hold what it put in place.
  if (batch->adoptions) {
    auto adopted = batch->adoptions->finished();
    co_await std::move(adopted);
  }
  co_return done;
}

}  // namespace corvane::net
