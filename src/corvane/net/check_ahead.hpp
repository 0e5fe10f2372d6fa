// The check of the files a preparation knows first (the client and its
// libraries, known once the version document is read), started while the
// rest of the list (the asset index) is still being fetched. It hashes on the
// same lane of threads the placement survey uses later, so both together
// never hash more files at once than the job limit. What matched is noted
// in the preparation's KnownGood; the survey then only confirms such a file
// is still the one checked. It sends no progress of its own, and a file it
// could not check is simply left to the survey.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "corvane/game/assets.hpp"
#include "corvane/net/known_good.hpp"
#include "platform/runtime/blocking_lane.hpp"

namespace corvane::net {

class CheckAhead {
 public:
  CheckAhead(std::shared_ptr<KnownGood> known_good, std::uint32_t job_limit);
  // Calls not started yet are dropped.
  ~CheckAhead();
  CheckAhead(const CheckAhead&) = delete;
  CheckAhead& operator=(const CheckAhead&) = delete;

  // Queues every downloadable item of `items` with an expected digest,
  // largest first. Called once.
  void start(const std::vector<game::AssetItem>& items);

  // Whether `file` (path and digest) is one this check looks at.
  bool covers(const game::DownloadFile& file) const;

  // Completes once every file queued by start() has been looked at.
  platform::runtime::Task<void> finished() const;

  platform::runtime::BlockingLane& lane() { return lane_; }

 private:
  std::shared_ptr<KnownGood> known_good_;
  platform::runtime::BlockingLane lane_;
  std::unordered_map<std::string, std::string> digests_;
  std::shared_ptr<platform::runtime::BlockingLane::Batch> batch_;
};

}  // namespace corvane::net
