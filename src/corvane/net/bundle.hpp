// Task bundles: a list of files a game version needs, settled on disk by a
// bounded number of concurrent jobs. The placement pass writes the files
// given by their text, links from the store of verified files what it holds,
// and lists the other downloadable files that are missing or stale; the
// verification pass hashes the present files (but those it may take on
// trust) and lists those whose content differs from their expected SHA-1.
// Each job reports its start on the progress channel; the first failure ends
// the pass and stops the jobs that have not started their work yet.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/error/core_error.hpp"
#include "corvane/game/assets.hpp"
#include "corvane/net/check_ahead.hpp"
#include "corvane/net/downloader.hpp"
#include "corvane/net/progress.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/semaphore.hpp"

namespace corvane::net {

// The job count game preparation uses unless configured otherwise.
inline constexpr std::uint32_t kDefaultBundleJobs = 4;

// What the jobs of one pass share. Copies are handles on the same state.
struct BundleShared {
  // A job does its work only while it holds one of these permits.
  platform::runtime::Semaphore slots;
  // Jobs that obtained a permit so far; a job's progress message carries the
  // value after its own increment.
  std::shared_ptr<std::atomic<std::uint64_t>> started;
  // Set by the first failing job (before it gives its permit back) and when
  // the pass returns: jobs that obtain a permit afterwards do nothing.
  std::shared_ptr<std::atomic<bool>> stop;
  std::uint64_t total = 0;
  // Files checked during this preparation (optional): the check notes what
  // matched, the verification skips hashing what is still as noted.
  std::shared_ptr<KnownGood> known_good;

  // `job_limit` permits; 0 is taken as 1, since no job could start otherwise.
  BundleShared(std::uint32_t job_limit, std::uint64_t total_jobs);
};

// Placement pass: writes every text file that is not there yet, and returns
// a download entry for every downloadable file that is missing or whose
// SHA-1 differs, in the order in which their jobs finished. A check started
// ahead (with the same KnownGood) spares reading the files it found good;
// the pass waits for it to end. With a store, a missing or differing file
// whose digest the store's record knows gets the store's verified copy
// right there, and no entry.
platform::runtime::Task<error::CoreResult<std::vector<DownloadEntry>>> run_bundle(
    std::vector<game::AssetItem> items, ProgressSender progress, std::uint32_t job_limit = kDefaultBundleJobs,
    std::shared_ptr<KnownGood> known_good = {}, std::shared_ptr<CheckAhead> ahead = {},
    std::shared_ptr<platform::store::FileStore> store = {});

// The same over a list the caller keeps using, so that it need not be copied.
platform::runtime::Task<error::CoreResult<std::vector<DownloadEntry>>> run_shared_bundle(
    std::shared_ptr<const std::vector<game::AssetItem>> items, ProgressSender progress,
    std::uint32_t job_limit = kDefaultBundleJobs, std::shared_ptr<KnownGood> known_good = {},
    std::shared_ptr<CheckAhead> ahead = {}, std::shared_ptr<platform::store::FileStore> store = {});

// Which files a verification pass takes without a look of its own.
enum class VerifyTrust : std::uint8_t {
  // Those `known_good` still holds: each is looked at by its metadata.
  unchanged,
  // Those this preparation's placement pass or downloads confirmed
  // (KnownGood::confirmed): not looked at again at all.
  confirmed,
};

// Verification pass over a list the caller keeps using: hashes every present
// downloadable file that has an expected SHA-1 and returns the paths whose
// digest differs, in the order of the list. Missing files are not reported.
platform::runtime::Task<error::CoreResult<std::vector<std::string>>> verify_shared_bundle(
    std::shared_ptr<const std::vector<game::AssetItem>> items, ProgressSender progress,
    std::uint32_t job_limit = kDefaultBundleJobs, std::shared_ptr<KnownGood> known_good = {},
    VerifyTrust trust = VerifyTrust::unchanged);

// Blocking: true when the file's SHA-1 text differs from `expected` (compared
// byte for byte, no case folding) or the file cannot be hashed.
bool file_sha1_mismatch(const std::filesystem::path& path, const std::string& expected);

// The entry that fetches a downloadable item: dir is the parent of the path
// ("." for an empty path or a root), name its last component (empty for
// none or ".."), label "assets" or "natives", no digest when sha1 is empty.
// Null for a text file.
std::optional<DownloadEntry> download_entry_for(const game::AssetItem& item);

}  // namespace corvane::net
