/*
 * Holds one mutex across text, newline and flush, keeping each line whole.
 */
#include "common/line_output.hpp"

namespace tarnavel::tools {

void LineOutput::line(const std::string& text) {
  std::lock_guard lock(mutex_);
  std::fputs(text.c_str(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

}  // namespace tarnavel::tools
