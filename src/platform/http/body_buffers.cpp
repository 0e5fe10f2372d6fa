#include "platform/http/body_buffers.hpp"

#include <mutex>
#include <utility>
#include <vector>

namespace platform::http {

namespace {

constexpr std::size_t kKept = 64;

class Kept {
 public:
  static Kept& get() {
    // Never destroyed: transfers may end at process exit.
    static Kept* k = new Kept();
    return *k;
  }
  std::string take() {
    {
      std::lock_guard hold(mu_);
      if (!spare_.empty()) {
        std::string b = std::move(spare_.back());
        spare_.pop_back();
        return b;
      }
    }
    std::string b;
    b.reserve(kBodyBufferBytes);
    return b;
  }
  void give(std::string b) {
    // Only room of the usual size is kept: a buffer someone grew beyond it
    // is freed.
    if (b.capacity() < kBodyBufferBytes || b.capacity() > 2 * kBodyBufferBytes) return;
    b.clear();
    std::lock_guard hold(mu_);
    if (spare_.size() < kKept) spare_.push_back(std::move(b));
  }

 private:
  std::mutex mu_;
  std::vector<std::string> spare_;
};

}  // namespace

std::string& BodyBuffer::bytes() {
  if (!taken_) {
    bytes_ = Kept::get().take();
    taken_ = true;
  }
  return bytes_;
}

void BodyBuffer::release() {
  if (!taken_) return;
  taken_ = false;
  Kept::get().give(std::exchange(bytes_, std::string()));
}

}  // namespace platform::http
