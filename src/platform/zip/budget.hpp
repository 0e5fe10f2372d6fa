// The bytes an archive's readers may inflate in total. Each entry has its own
// size limit, but an archive can hold many entries of highly compressed data
// (or many entries pointing at one body), so the work of reading a whole
// archive is bounded here as well. One budget may be shared by several
// archives (an archive and the archives nested in it).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/error/error.hpp"

namespace platform::zip {

// The least budget of an archive, and how many bytes each byte of the archive
// adds to it: ordinary content (code, text, images) compresses far less than
// that, so only data made to expand is stopped.
inline constexpr std::uint64_t kMinInflateBudget = std::uint64_t(1) << 30;
inline constexpr std::uint64_t kInflateBudgetPerByte = 64;

// `least`, or kInflateBudgetPerByte times the archive's size when that is
// larger.
std::uint64_t default_inflate_budget(std::uint64_t archive_size, std::uint64_t least = kMinInflateBudget);

class InflateBudget {
 public:
  // `name` names the archive in the error ("the archive" when empty).
  InflateBudget(std::uint64_t limit, std::string name);

  // Counts `n` more inflated bytes: false when the total passes the limit,
  // and for every call after that.
  bool take(std::uint64_t n);
  bool exhausted() const { return exhausted_.load(std::memory_order_relaxed); }
  // Bytes still allowed (0 once exhausted), so a reader can ask for no more
  // than passing the limit needs.
  std::uint64_t remaining() const;
  std::uint64_t limit() const { return limit_; }
  // The error of a read that passed the limit (ZipErrorKind::Budget).
  Error error() const;

 private:
  std::uint64_t limit_;
  std::string name_;
  std::atomic<std::uint64_t> used_{0};
  std::atomic<bool> exhausted_{false};
};

}  // namespace platform::zip
