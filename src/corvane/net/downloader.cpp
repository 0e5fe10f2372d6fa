#include "corvane/net/downloader.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <set>
#include <system_error>

#include "corvane/net/cpu_count.hpp"
#include "corvane/net/http.hpp"
#include "corvane/net/network_error.hpp"
#include "corvane/net/rate_window.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/runtime/blocking.hpp"
#include "platform/runtime/task_set.hpp"

namespace corvane::net {

namespace fs = std::filesystem;
using platform::runtime::Task;

namespace {

constexpr int kTries = 4;
constexpr std::chrono::milliseconds kFirstPause{500};
constexpr std::chrono::milliseconds kMaxPause{8000};

using Fetch = std::expected<void, DownloadError>;

std::unexpected<DownloadError> io_failure(std::string text) {
  return std::unexpected(DownloadError{DownloadError::Io{platform::Error(std::move(text))}});
}

std::string errno_text(const std::string& what, const fs::path& p, int err) {
  return what + " " + p.string() + ": " + std::generic_category().message(err);
}

bool stopped(const StopFlag& stop) { return stop && stop->load(); }

std::unexpected<DownloadError> cancelled() { return io_failure("download cancelled"); }

// The temporary file of one try and its running digest. Shared with the
// HTTP engine's sink, which writes on the engine's thread as chunks arrive.
struct TryState {
  fs::path temp;
  std::FILE* file = nullptr;
  std::optional<platform::crypto::Digest> digest;
  Counter bytes_done;
  StopFlag stop;
  std::optional<std::string> io_error;  // a failure of our own file, never retried
  ~TryState() {
    if (file) std::fclose(file);
  }
  bool open() {
    file = std::fopen(temp.c_str(), "wb");
    if (!file) io_error = errno_text("cannot create", temp, errno);
    return file != nullptr;
  }
  platform::Result<void> write(std::string_view chunk) {
    if (stopped(stop)) return platform::fail("download cancelled");
    if (!file && !open()) return platform::fail(*io_error);
    if (!chunk.empty() && std::fwrite(chunk.data(), 1, chunk.size(), file) != chunk.size()) {
      io_error = errno_text("cannot write", temp, errno);
      return platform::fail(*io_error);
    }
    if (digest) digest->update(chunk);
    bytes_done->fetch_add(chunk.size());
    return {};
  }
  // Flushes and closes; the text of a failure.
  std::optional<std::string> close() {
    if (!file) return std::nullopt;
    int rc = std::fflush(file);
    int err = errno;
    rc |= std::fclose(file);
    file = nullptr;
    if (rc != 0) return errno_text("cannot flush", temp, err ? err : errno);
    return std::nullopt;
  }
};

Task<void> pause(const platform::runtime::SleepFn& sleep, std::chrono::milliseconds d) {
  if (sleep) {
    auto t = sleep(d);
    co_await std::move(t);
  } else {
    auto t = platform::runtime::sleep_for(d);
    co_await std::move(t);
  }
}

template <class F>
Task<std::invoke_result_t<F>> blocking(F fn) {
  auto t = platform::runtime::run_blocking(std::move(fn));
  auto r = co_await std::move(t);
  co_return r;
}

Task<void> remove_quietly(fs::path p) {
  auto rm = [p] {
    std::error_code ec;
    fs::remove(p, ec);
    return true;
  };
  co_await blocking(rm);
}

fs::path temp_path_of(const fs::path& path) {
  fs::path t = path;
  t += ".tmp";
  return t;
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

std::optional<std::string> unsafe_target(const DownloadEntry& entry) {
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

Task<Fetch> fetch_entry(platform::http::Client client, DownloadEntry entry, Counter bytes_done,
                        platform::runtime::SleepFn sleep, StopFlag stop) {
  fs::path dir = entry.dir;
  if (dir.empty()) dir = entry.path.parent_path();
  if (dir.empty()) dir = ".";
  auto mk = [dir]() -> std::optional<std::string> {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return "cannot create " + dir.string() + ": " + ec.message();
    return std::nullopt;
  };
  auto mk_err = co_await blocking(mk);
  if (mk_err) co_return io_failure(*mk_err);

  const fs::path temp = temp_path_of(entry.path);
  std::optional<DownloadError> last;
  auto pause_ms = kFirstPause;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (attempt > 0) {
      co_await remove_quietly(temp);
      co_await pause(sleep, pause_ms);
      pause_ms = std::min(pause_ms * 2, kMaxPause);
    }
    if (stopped(stop)) co_return cancelled();
    auto st = std::make_shared<TryState>();
    st->temp = temp;
    st->bytes_done = bytes_done;
    st->stop = stop;
    if (entry.sha1) st->digest.emplace(platform::crypto::DigestAlgorithm::Sha1);
    auto req = platform::http::Request::get(entry.url);
    req.sink = [st](std::string_view chunk) { return st->write(chunk); };
    auto resp = co_await client.send(std::move(req));
    if (stopped(stop)) co_return cancelled();
    if (st->io_error) co_return io_failure(*st->io_error);
    if (!resp) {
      last = download_error_from(entry.url, std::move(resp).error());
      continue;
    }
    const int status = resp->status;
    if (status >= 0 && status <= 0xffff && is_retryable_status(static_cast<std::uint16_t>(status))) {
      last = DownloadError{DownloadError::Http{status_error(resp->url, status)}};
      continue;
    }
    if (status < 200 || status > 299)
      co_return std::unexpected(DownloadError{DownloadError::Http{status_error(resp->url, status)}});

    // An empty body never reached the sink: the file is made here.
    auto finish = [st]() -> std::optional<std::string> {
      if (!st->file && !st->open()) return st->io_error;
      return st->close();
    };
    auto finish_err = co_await blocking(finish);
    if (finish_err) co_return io_failure(*finish_err);

    if (entry.sha1) {
      std::string actual = st->digest->finish_hex();
      if (actual != *entry.sha1) {
        co_await remove_quietly(temp);
        co_return std::unexpected(DownloadError{DownloadError::ChecksumMismatch{entry.name, *entry.sha1, actual}});
      }
    }
    if (stopped(stop)) co_return cancelled();
    auto mv = [temp, target = entry.path]() -> std::optional<std::string> {
      std::error_code ec;
      fs::rename(temp, target, ec);
      if (ec) return "cannot rename " + temp.string() + " to " + target.string() + ": " + ec.message();
      return std::nullopt;
    };
    auto mv_err = co_await blocking(mv);
    if (mv_err) co_return io_failure(*mv_err);
    co_return Fetch{};
  }
  co_await remove_quietly(temp);
  co_return std::unexpected(std::move(*last));
}

Task<CoreResult<void>> download_entry_task(DownloadEntry entry, platform::runtime::Semaphore slots,
                                           platform::http::Client client, Counter bytes_done, Counter files_done,
                                           ProgressSender progress, std::uint64_t total_files,
                                           platform::runtime::SleepFn sleep, StopFlag stop) {
  auto acquire = slots.acquire();
  auto permit = co_await std::move(acquire);
  std::string label = entry.label.value_or("");
  auto fetch =
      fetch_entry(std::move(client), std::move(entry), std::move(bytes_done), std::move(sleep), std::move(stop));
  auto r = co_await std::move(fetch);
  if (!r) co_return error::core_fail(CoreError(std::move(r).error()));
  const std::uint64_t done = files_done->fetch_add(1) + 1;
  auto send = progress.send(DownloadFileDone{done, total_files, std::move(label)});
  co_await std::move(send);
  co_return CoreResult<void>{};
}

CoreResult<Downloader> Downloader::create(std::uint64_t timeout_secs, std::uint32_t max_concurrent, bool ipv4_only,
                                          std::optional<IpAddress> doh_server, DownloaderOptions options) {
  auto client = build_client(timeout_secs, ipv4_only, doh_server, TimeoutMode::stall, options.hooks);
  if (!client) return error::core_fail(CoreError::Http{client.error().context("cannot build the HTTP client")});
  auto cpus = options.cpus ? *options.cpus : available_cpus();
  return Downloader(std::move(*client), effective_concurrency(max_concurrent, slot_cap(cpus)),
                    std::move(options.sleep));
}

namespace {

// What a task of the batch reports back to the run.
struct Outcome {
  std::optional<CoreError> error;
};
using Outcomes = platform::runtime::Channel<Outcome>;

Task<platform::Result<void>> run_one(DownloadEntry entry, platform::runtime::Semaphore slots,
                                     platform::http::Client client, Counter bytes_done, Counter files_done,
                                     ProgressSender progress, std::uint64_t total_files,
                                     platform::runtime::SleepFn sleep, StopFlag stop, Outcomes outcomes) {
  Outcome out;
  try {
    auto task = download_entry_task(std::move(entry), std::move(slots), std::move(client), std::move(bytes_done),
                                    std::move(files_done), std::move(progress), total_files, std::move(sleep),
                                    std::move(stop));
    auto r = co_await std::move(task);
    if (!r) out.error = std::move(r).error();
  } catch (const std::exception& e) {
    out.error = CoreError::Archive{std::string("download task did not complete: ") + e.what()};
  } catch (...) {
    out.error = CoreError::Archive{"download task did not complete"};
  }
  outcomes.try_send(std::move(out));
  co_return platform::Result<void>{};
}

}  // namespace

Task<CoreResult<void>> Downloader::download_all(std::vector<DownloadEntry> entries, ProgressSender progress) const {
  if (entries.empty()) co_return CoreResult<void>{};
  for (const auto& e : entries)
    if (auto why = unsafe_target(e)) co_return error::core_fail(CoreError::InvalidData{*why});

  // Entries naming one target (asset objects sharing a hash) are fetched
  // once, so no two tasks ever write the same file.
  std::vector<DownloadEntry> unique;
  std::set<fs::path> seen;
  for (auto& e : entries)
    if (seen.insert(fs::absolute(e.path).lexically_normal()).second) unique.push_back(std::move(e));

  std::uint64_t total_bytes = 0;
  for (const auto& e : unique) total_bytes += e.size;
  const std::uint64_t total_files = unique.size();
  auto bytes_done = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto files_done = std::make_shared<std::atomic<std::uint64_t>>(0);
  platform::runtime::Semaphore slots(max_concurrent_);
  Outcomes outcomes(unique.size());
  // Whatever way the run ends (success, first failure, its caller
  // cancelled), tasks still going stop: the HTTP engine may finish a
  // request after its task was cancelled, and no file may land after that.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  struct StopOnExit {
    std::shared_ptr<std::atomic<bool>> flag;
    ~StopOnExit() { flag->store(true); }
  } stop_on_exit{stop};
  platform::runtime::TaskSet<void> tasks;
  for (auto& e : unique)
    tasks.spawn(
        run_one(std::move(e), slots, client_, bytes_done, files_done, progress, total_files, sleep_, stop, outcomes));

  RateWindow window(total_bytes);
  for (std::uint64_t i = 0; i < total_files; ++i) {
    auto next = outcomes.receive();
    auto o = co_await std::move(next);
    if (!o) co_return error::core_fail(CoreError::Archive{"download tasks ended unexpectedly"});
    if (o->error) co_return error::core_fail(std::move(*o->error));
    auto reading = window.add(RateWindow::Clock::now(), bytes_done->load());
    if (!reading) continue;
    auto send_rate = progress.send(DownloadRate{reading->bytes_per_second});
    co_await std::move(send_rate);
    if (reading->eta_seconds) {
      auto send_eta = progress.send(DownloadEta{*reading->eta_seconds});
      co_await std::move(send_eta);
    }
  }
  co_return CoreResult<void>{};
}

}  // namespace corvane::net
