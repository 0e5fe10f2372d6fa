// The rules every fetch of the program shares: when a request is tried
// again and how long it waits first, and when a transfer counts as stalled.
#pragma once

#include <algorithm>
#include <chrono>

namespace platform::http {

// A transfer that moves no byte for this long fails as stalled, however
// slowly it moved before: a trickle finishes, silence does not.
inline constexpr std::chrono::seconds kStallTimeout{30};

// How often a failed request is tried and how long it waits before each
// new try: the first pause, doubled each time up to the longest.
struct RetryPolicy {
  int tries = 4;
  std::chrono::milliseconds first_pause{500};
  std::chrono::milliseconds longest_pause{8000};

  // The pause before try `attempt` (1 for the second try, and so on).
  std::chrono::milliseconds pause_before(int attempt) const {
    auto pause = first_pause;
    for (int i = 1; i < attempt && pause < longest_pause; ++i) pause *= 2;
    return std::min(pause, longest_pause);
  }
};

// Files: four tries, 0.5 s, 1 s, 2 s apart. Documents (version metadata,
// manifests): 1 s doubling up to 16 s, as many tries as the caller asks.
inline constexpr RetryPolicy kFileRetry{4, std::chrono::milliseconds(500), std::chrono::milliseconds(8000)};
inline constexpr RetryPolicy kDocumentRetry{1, std::chrono::milliseconds(1000), std::chrono::milliseconds(16000)};
// One try: for roads whose caller decides what follows a failure (a sync
// run, a pack file's list of sources).
inline constexpr RetryPolicy kSingleTry{1, std::chrono::milliseconds(0), std::chrono::milliseconds(0)};

// Whether an answer with this status is worth another try: too many
// requests, or the server's own failure.
inline bool is_retryable_status(int status) { return status == 429 || (status >= 500 && status <= 599); }

}  // namespace platform::http
