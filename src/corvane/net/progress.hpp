// Progress messages of downloads and task bundles, sent on the launch
// channel. The variant order is fixed: file done, rate, time left, bundle.
#pragma once
#include <cstdint>
#include <string>
#include <variant>

#include "platform/runtime/channel.hpp"

namespace corvane::net {

struct DownloadFileDone {
  std::uint64_t files_done = 0;
  std::uint64_t files_total = 0;
  std::string label;  // empty when the entry has none
};
struct DownloadRate {
  double bytes_per_second = 0;
};
struct DownloadEta {
  double seconds = 0;
};
struct BundleProgress {
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  std::string stage;  // "bundle", "verify", or "libraries" (a loader installer)
};

using ProgressEvent = std::variant<DownloadFileDone, DownloadRate, DownloadEta, BundleProgress>;
using ProgressChannel = platform::runtime::Channel<ProgressEvent>;
using ProgressSender = ProgressChannel::Sender;

}  // namespace corvane::net
