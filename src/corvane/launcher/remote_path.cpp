/*
 * Judges a downloaded name by its text alone, without touching the disk.
 */
#include "corvane/launcher/remote_path.hpp"

namespace corvane::launcher {

bool is_safe_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  // The explicit length keeps the NUL in the set; a plain literal would end before it.
  if (path.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return false;
  std::size_t start = 0;
  // `<=` gives "a/" a last, empty segment, which is refused.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view seg = path.substr(start, end - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    start = end + 1;
  }
  return true;
}

bool is_safe_path_segment(std::string_view segment) {
  return segment.find('/') == std::string_view::npos && is_safe_relative_path(segment);
}

}  // namespace corvane::launcher
