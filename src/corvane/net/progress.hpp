// Progress messages of downloads and task bundles, sent on the launch
// channel. The variant order is fixed: file done, rate, time left, bundle,
// the bytes of a batch, then notes.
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

// The bytes a batch has received of its total, sampled on a short tick
// while it runs (only by a downloader asked to), so a long file shows its
// progress and a transfer that receives nothing shows as such.
struct DownloadBytes {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

// A line for the Play log: a file a pass found changed in a way the user
// should hear of, and what is done about it.
struct FileNote {
  std::string line;
};

using ProgressEvent =
    std::variant<DownloadFileDone, DownloadRate, DownloadEta, BundleProgress, DownloadBytes, FileNote>;
using ProgressChannel = platform::runtime::Channel<ProgressEvent>;
using ProgressSender = ProgressChannel::Sender;

}  // namespace corvane::net
