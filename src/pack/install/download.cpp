#include "pack/install/download.hpp"

#include "pack/install/archive.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/fs/temp_name.hpp"
#include "platform/http/client.hpp"
#include "platform/http/fetch_file.hpp"
#include "platform/http/reason_phrase.hpp"
#include "platform/runtime/blocking.hpp"
#include "platform/runtime/batch.hpp"
#include "platform/text/case.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <set>

namespace tarnavel::pack::install {

namespace fs = std::filesystem;
using app::args::EnvSupport;
using app::args::PackFile;
using platform::Error;
using platform::runtime::Task;

namespace {

constexpr std::size_t kParallelFiles = 4;

// What the tasks of one run share.
struct Run {
  Run(platform::http::Client c, app::ProgressSink s, std::vector<PackFile> f, std::vector<fs::path> t)
      : client(std::move(c)), sink(std::move(s)), files(std::move(f)), targets(std::move(t)) {}
  platform::http::Client client;
  app::ProgressSink sink;
  std::vector<PackFile> files;
  std::vector<fs::path> targets;
  std::atomic<std::uint64_t> done{0};
};

std::string display_name(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool has_text(const std::optional<std::string>& s) { return s && !s->empty(); }

Task<platform::Result<void>> fetch_pack_file(platform::http::Client client, PackFile file, fs::path target);

// One file, in its slot: skip test, fetch, count and report.
Task<platform::Result<fs::path>> download_pack_file(std::shared_ptr<Run> run, std::size_t index,
                                                    platform::runtime::BatchSlot) {
  PackFile file = std::move(run->files[index]);
  const fs::path target = run->targets[index];
  std::optional<Error> failure;
  bool present = false;
  if (file.sha1) {
    auto hashing = platform::runtime::run_blocking(
        [target] { return platform::crypto::digest_file_hex(target, platform::crypto::DigestAlgorithm::Sha1); });
    auto digest = co_await std::move(hashing);
    present = digest && *digest == *file.sha1;
  }
  if (!present) {
    auto fetching = fetch_pack_file(run->client, file, target);
    auto fetched = co_await std::move(fetching);
    if (!fetched) failure = std::move(fetched).error();
  }
  std::uint64_t current = run->done.fetch_add(1) + 1;
  app::report_progress(run->sink, "download", current, run->files.size(), display_name(file.path));
  if (failure) co_return std::unexpected(std::move(*failure));
  co_return target;
}

// A file's task that threw instead of answering: that file's failure.
Error file_task_thrown(const fs::path& target, const platform::runtime::Thrown& thrown) {
  if (thrown.cancelled) return Error("task cancelled");
  return Error("download task failed for " + target.string() + (thrown.what ? ": " + *thrown.what : std::string()));
}

}  // namespace

std::vector<PackFile> files_for_side(const std::vector<PackFile>& files, std::string_view side) {
  std::vector<PackFile> out;
  for (const auto& f : files) {
    EnvSupport env = side == "server" ? f.env_server : f.env_client;
    if (env != EnvSupport::unsupported) out.push_back(f);
  }
  return out;
}

namespace {

// The fetch of one file from the first of its URLs that serves it, SHA-1
// else SHA-512 checked (either in any case), with the pack's own texts.
Task<platform::Result<void>> fetch_pack_file(platform::http::Client client, PackFile file, fs::path target) {
  if (file.urls.empty()) co_return platform::fail(file.path + ": no download URL");
  const bool check_sha1 = has_text(file.sha1);
  const bool check_sha512 = !check_sha1 && has_text(file.sha512);
  platform::http::FileFetch job;
  job.sources = file.urls;
  job.target = platform::http::FileTarget::at(target, true);
  if (check_sha1)
    job.digests.push_back({platform::crypto::DigestAlgorithm::Sha1, platform::text::ascii_lower(*file.sha1)});
  if (check_sha512)
    job.digests.push_back({platform::crypto::DigestAlgorithm::Sha512, platform::text::ascii_lower(*file.sha512)});
  auto fetching = platform::http::fetch_file(std::move(client), std::move(job));
  auto fetched = co_await std::move(fetching);
  if (fetched) co_return platform::Result<void>{};
  using Kind = platform::http::FetchFailure::Kind;
  platform::http::FetchFailure& failure = fetched.error();
  Error last;
  switch (failure.kind) {
    case Kind::digest:
      co_return platform::fail(std::string(check_sha1 ? "sha1" : "sha512") + " mismatch for " + target.string() +
                               " (got " + failure.actual + ", want " + (check_sha1 ? *file.sha1 : *file.sha512) + ")");
    case Kind::status: last = Error(failure.url + ": HTTP " + platform::http::status_text(failure.status)); break;
    case Kind::refused:
      // A refused hop is told as itself (the file may well have a digest);
      // only a first address refused for want of one says so.
      if (platform::http::is_refused_hop(failure.error))
        last = std::move(failure.error);
      else
        last = Error(failure.url + ": refusing to fetch a file without a digest over plain HTTP");
      break;
    case Kind::no_answer:
      // Once body bytes arrived, a broken transfer is this file's failure;
      // a request that got no answer gave way to the next URL.
      if (failure.partial) co_return platform::fail(std::move(failure.error));
      last = std::move(failure.error);
      break;
    default:
      // Our own file could not be written: that file error is the failure.
      co_return platform::fail(std::move(failure.error));
  }
  co_return std::unexpected(Error("failed to download " + file.path, std::move(last)));
}

}  // namespace

Task<platform::Result<void>> download_with_fallback(platform::http::Client client, PackFile file, fs::path target) {
  auto fetching = fetch_pack_file(std::move(client), std::move(file), std::move(target));
  auto done = co_await std::move(fetching);
  co_return done;
}

Task<platform::Result<std::vector<fs::path>>> download_pack_files(platform::http::Client client,
                                                                  std::vector<PackFile> files, std::string side,
                                                                  fs::path dest, app::ProgressSink sink) {
  auto chosen = files_for_side(files, side);
  app::report_progress(sink, "download", 0, chosen.size(), "Preparing downloads");
  std::vector<fs::path> targets;
  targets.reserve(chosen.size());
  for (const auto& f : chosen) {
    CO_TRY(target, safe_join(dest, f.path));
    targets.push_back(std::move(target));
  }
  {
    // What downloads killed part way left in these folders goes first.
    std::set<fs::path> folders;
    for (const auto& target : targets) folders.insert(target.parent_path());
    auto sweeping = platform::runtime::run_blocking([folders = std::move(folders)] {
      for (const auto& folder : folders) platform::fs::remove_stale_temporaries(folder);
    });
    co_await std::move(sweeping);
  }
  // Four at a time; a failing file cancels nothing: once every file ended,
  // the first failure in time is the answer.
  auto run = std::make_shared<Run>(std::move(client), std::move(sink), std::move(chosen), std::move(targets));
  platform::runtime::BatchPlan<fs::path, Error> plan;
  plan.count = run->files.size();
  plan.limit = kParallelFiles;
  plan.on_failure = platform::runtime::OnFailure::finish_every_item;
  plan.body = [run](std::size_t i, platform::runtime::BatchSlot slot) {
    return download_pack_file(run, i, std::move(slot));
  };
  plan.thrown = [run](std::size_t i, const platform::runtime::Thrown& thrown) {
    return file_task_thrown(i < run->targets.size() ? run->targets[i] : fs::path(), thrown);
  };
  auto running = platform::runtime::run_batch(std::move(plan));
  auto finished = co_await std::move(running);
  co_return finished;
}

}  // namespace tarnavel::pack::install
