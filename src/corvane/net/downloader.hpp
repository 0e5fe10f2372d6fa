// The game-core's download engine: batches of files fetched in parallel
// under a bound, each to a temporary name beside its target, SHA-1 checked,
// renamed into place, retried on transient failures. The first failure
// stops the batch.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "corvane/error/core_error.hpp"
#include "corvane/net/client.hpp"
#include "corvane/net/known_good.hpp"
#include "corvane/net/progress.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/http/client.hpp"
#include "platform/http/file_sink.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/semaphore.hpp"
#include "platform/runtime/timer.hpp"

namespace platform::store {
class FileStore;
}

namespace corvane::net {

class StoreAdoptions;

using error::CoreError;
using error::CoreResult;
using error::DownloadError;

// One file to fetch.
struct DownloadEntry {
  std::string url;
  std::filesystem::path path;  // the target
  std::filesystem::path dir;   // created first; empty: the parent of path, or "."
  std::string name;            // display name, reported in a checksum mismatch
  std::optional<std::string> label;
  std::optional<std::string> sha1;  // 40 lower-case hex digits; none: unverified
  std::uint64_t size = 0;           // expected size, for the batch's byte total
  // Put in place as 0755 rather than 0644, and shared as the executable
  // twin of its content.
  bool executable = false;
};

// Eight transfers per processor, within 4 and 64; 32 when the processor
// count is unknown.
std::size_t slot_cap(std::optional<unsigned> cpus);
// The requested limit within the cap; 0 asks for 1.
std::size_t effective_concurrency(std::uint32_t requested, std::size_t cap);

struct DownloaderOptions {
  ClientHooks hooks = {};
  // The pause between tries; the real sleep when empty.
  platform::runtime::SleepFn sleep = {};
  // Stands in for the processor count when set (tests).
  std::optional<std::optional<unsigned>> cpus = {};
  // When set, every file put in place after its SHA-1 matched is noted here.
  std::shared_ptr<KnownGood> known_good = {};
  // When set, a file with a digest is taken from this store of verified
  // files where it holds one, instead of fetched, and a file fetched is
  // handed to it.
  std::shared_ptr<platform::store::FileStore> store = {};
  // When above zero, a batch sends DownloadBytes at its start and then at
  // this interval while it runs.
  std::chrono::milliseconds bytes_tick{0};
};

class Downloader {
 public:
  // Builds the client for file transfers: connecting and each stretch
  // without a byte are bounded by `timeout_secs`, the whole transfer is not.
  // A client that cannot be built is an Http error.
  static CoreResult<Downloader> create(std::uint64_t timeout_secs, std::uint32_t max_concurrent, bool ipv4_only,
                                       std::optional<platform::url::IpAddress> doh_server,
                                       DownloaderOptions options = {});

  std::size_t max_concurrent() const { return max_concurrent_; }
  const platform::http::Client& client() const { return client_; }

  // Fetches every entry; success means every file is in place and verified
  // where it has a digest. Entries naming one target are fetched once.
  platform::runtime::Task<CoreResult<void>> download_all(std::vector<DownloadEntry> entries,
                                                         ProgressSender progress) const;

 private:
  Downloader(platform::http::Client c, std::size_t n, platform::runtime::SleepFn s, std::shared_ptr<KnownGood> k,
             std::shared_ptr<platform::store::FileStore> store, std::chrono::milliseconds tick)
      : client_(std::move(c)),
        max_concurrent_(n),
        sleep_(std::move(s)),
        known_good_(std::move(k)),
        store_(std::move(store)),
        bytes_tick_(tick) {}
  platform::http::Client client_;
  std::size_t max_concurrent_ = 1;
  platform::runtime::SleepFn sleep_;
  std::shared_ptr<KnownGood> known_good_;
  std::shared_ptr<platform::store::FileStore> store_;
  std::chrono::milliseconds bytes_tick_{0};
};

using Counter = platform::http::ByteCounter;
// Set when the batch is given up: its remaining transfers stop at the next
// chunk or step and never put a file in place.
using StopFlag = platform::http::StopFlag;

// The folders one batch has made (or found there) so far: each is made
// once, not looked up again for every file that goes into it.
class MadeFolders {
 public:
  // Makes `dir` and its parents unless this batch did already.
  std::error_code ensure(const std::filesystem::path& dir);
  // The folder `dir` (made by ensure), opened by its path once for the
  // batch, so that each file put in it does not walk that path again.
  // Empty when it cannot be opened or enough folders are kept open already:
  // the caller then opens it by path itself.
  std::shared_ptr<const platform::fs::DirHandle> folder(const std::filesystem::path& dir);

 private:
  // Folders kept open at once: the 256 folders of asset objects and more,
  // well within the usual limit of 1024 descriptors. A batch spread over
  // more opens the rest by path for each file.
  static constexpr std::size_t kKeptFolders = 300;
  std::mutex lock_;
  std::unordered_set<std::string> made_;
  std::unordered_map<std::string, std::shared_ptr<const platform::fs::DirHandle>> open_;
};

// What an entry's transfer shares with its batch; every part may be empty.
struct EntryFetch {
  platform::runtime::SleepFn sleep = {};
  StopFlag stop = {};
  std::shared_ptr<MadeFolders> folders = {};
  // Runs once, when a try's body has arrived whole with a success status,
  // before it is checked and put in place: the batch gives the transfer's
  // slot back then.
  std::function<void()> transferred = {};
  std::shared_ptr<KnownGood> known_good = {};
  std::shared_ptr<platform::store::FileStore> store = {};
  std::shared_ptr<StoreAdoptions> adoptions = {};
};

// The transfer of one entry by the one fetch into a file
// (platform::http::fetch_file) with the file retry policy's tries.
platform::runtime::Task<std::expected<void, DownloadError>> fetch_entry(platform::http::Client client,
                                                                        DownloadEntry entry, Counter bytes_done,
                                                                        EntryFetch with = {});

// A reason to refuse an entry before anything is fetched: a target with a
// ".." component, or outside its given directory.
std::optional<std::string> unsafe_target(const DownloadEntry& entry);

}  // namespace corvane::net
