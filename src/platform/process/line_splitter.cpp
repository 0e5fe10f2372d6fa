/*
 * Collects bytes in `pending_` across calls until a line break, the length limit or the end of the
 * stream hands them out as a Line.
 */
#include "platform/process/line_splitter.hpp"

#include "platform/text/utf8.hpp"

namespace platform::process {

// A UTF-8 character takes up to 4 bytes, so a smaller limit could not hold every character whole.
LineSplitter::LineSplitter(std::size_t max_line) : max_line_(max_line < 4 ? 4 : max_line) {}

void LineSplitter::emit(std::string_view raw, bool partial, std::vector<Line>& out) {
  if (!partial && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  Line line;
  line.replaced = !text::is_valid_utf8(raw);
  line.text = line.replaced ? text::to_valid_utf8(raw) : std::string(raw);
  line.partial = partial;
  out.push_back(std::move(line));
}

void LineSplitter::feed(std::string_view bytes, std::vector<Line>& out) {
  while (!bytes.empty()) {
    auto nl = bytes.find('\n');
    std::string_view chunk = nl == std::string_view::npos ? bytes : bytes.substr(0, nl);
    pending_.append(chunk);
    // Over-long: hand out full pieces, keeping a "\r" that may end the line
    // and never cutting a multi-byte character apart.
    while (pending_.size() > max_line_) {
      std::size_t cut = max_line_;
      // Steps back while the cut would fall on a continuation byte. With limit 4, "abc" plus a
      // two-byte character is cut at 3.
      for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(pending_[cut]) & 0xC0) == 0x80; ++back)
        --cut;
      // Four continuation bytes in a row are not valid UTF-8, so there is no boundary to respect.
      if ((static_cast<unsigned char>(pending_[cut]) & 0xC0) == 0x80) cut = max_line_;
      emit(std::string_view(pending_).substr(0, cut), true, out);
      pending_.erase(0, cut);
    }
    if (nl == std::string_view::npos) return;
    emit(pending_, false, out);
    pending_.clear();
    bytes.remove_prefix(nl + 1);
  }
}

void LineSplitter::finish(std::vector<Line>& out) {
  if (!pending_.empty()) emit(pending_, false, out);
  pending_.clear();
}

}  // namespace platform::process
