/*
 * Hashes files ahead of the survey and notes the matches in the shared KnownGood. start() records
 * each path with its digest and posts one batch to the lane; covers() answers from that record,
 * and finished() waits for the batch.
 */
#include "corvane/net/check_ahead.hpp"

#include <algorithm>
#include <utility>

#include "corvane/net/file_check.hpp"

namespace corvane::net {

CheckAhead::CheckAhead(std::shared_ptr<KnownGood> known_good, std::uint32_t job_limit)
    : known_good_(std::move(known_good)), lane_(job_limit) {}

CheckAhead::~CheckAhead() { lane_.drop_queued(); }

void CheckAhead::start(const std::vector<game::AssetItem>& items) {
  auto files = std::make_shared<std::vector<game::DownloadFile>>();
  for (const auto& item : items) {
    const game::DownloadFile* file = item.if_download();
    if (!file || file->sha1.empty()) continue;
    // A path listed twice is queued once, with its first digest; covers() then denies a second,
    // different one.
    if (!digests_.emplace(file->path, file->sha1).second) continue;
    files->push_back(*file);
  }
  std::vector<std::size_t> order(files->size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Indices are sorted, not files: sizes 5, 90, 90 give the order 1, 2, 0.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return (*files)[a].size > (*files)[b].size; });
  auto look = [files, known_good = known_good_](std::size_t i) {
    (void)check_download_file((*files)[i], known_good.get(), known_good.get());
  };
  batch_ = lane_.post(std::move(order), std::move(look));
}

bool CheckAhead::covers(const game::DownloadFile& file) const {
  auto it = digests_.find(file.path);
  return it != digests_.end() && it->second == file.sha1;
}

platform::runtime::Task<void> CheckAhead::finished() const {
  // Without a batch there is nothing to wait for.
  if (!batch_) co_return;
  auto done = platform::runtime::BlockingLane::wait(batch_);
  co_await std::move(done);
}

}  // namespace corvane::net
