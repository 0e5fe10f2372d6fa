// Room for the bodies of transfers bound for a sink, gathered before they
// are written. A preparation fetches thousands of files, at most a few dozen
// at once: room made afresh for each would be fresh heap (a page fault per
// 4 KiB touched) for each, so the room of a finished transfer is kept and
// handed to the next one instead of freed.
#pragma once

#include <cstddef>
#include <string>

namespace platform::http {

// The room one body takes at most before it is written in pieces.
inline constexpr std::size_t kBodyBufferBytes = 256 * 1024;

// One transfer's room: taken from the kept ones (or made) with a capacity of
// kBodyBufferBytes, empty, and handed back by release() or on destruction.
// At most as many buffers are kept as transfers may run at once (64).
class BodyBuffer {
 public:
  BodyBuffer() = default;
  BodyBuffer(BodyBuffer&&) = delete;
  BodyBuffer& operator=(BodyBuffer&&) = delete;
  ~BodyBuffer() { release(); }

  // The room, taken on first use.
  std::string& bytes();
  bool empty() const { return !taken_ || bytes_.empty(); }
  // Hands the room back for the next transfer; bytes() takes room again.
  void release();

 private:
  std::string bytes_;
  bool taken_ = false;
};

}  // namespace platform::http
