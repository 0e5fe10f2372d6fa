/*
 * Builds request bodies as a list of segments, each either bytes in memory or a file path with its
 * expected length. Plain, JSON and form bodies are one in-memory segment. A multipart body is
 * gathered part by part and laid out only by build(), which joins text into runs and breaks them
 * where a file's contents belong.
 */
#include "platform/http/body.hpp"

#include <random>
#include <system_error>

namespace platform::http {

// Counts a file at its recorded length, without looking at the disk again.
std::uint64_t Body::size() const {
  std::uint64_t n = 0;
  for (const auto& s : segments) n += s.file ? s.file_size : s.bytes.size();
  return n;
}

Body Body::bytes(std::string data, std::string content_type) {
  Body b;
  b.content_type = std::move(content_type);
  b.segments.push_back(BodySegment{std::move(data), std::nullopt, 0});
  return b;
}

Body Body::json(std::string text) { return bytes(std::move(text), "application/json"); }

Body Body::form(const FormFields& fields) { return bytes(form_encode(fields), "application/x-www-form-urlencoded"); }

// A raw quote would end the quoted name early, and a line break would end the header line.
std::string multipart_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '"')
      out += "%22";
    else if (c == '\r')
      out += "%0D";
    else if (c == '\n')
      out += "%0A";
    else
      out += c;
  }
  return out;
}

namespace {

// Gives 24 dashes and 32 hex digits of four random bits each, 56 characters in all, within
// multipart's limit of 70.
std::string random_boundary() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device rd;
  std::string b = "------------------------";
  for (int i = 0; i < 32; ++i) b += kHex[rd() & 15];
  return b;
}

}  // namespace

Multipart::Multipart() : boundary_(random_boundary()) {}
// build() never searches the parts for the boundary, so the caller must pick one they don't
// contain.
Multipart::Multipart(std::string boundary) : boundary_(std::move(boundary)) {}

Multipart& Multipart::text(std::string name, std::string value) {
  parts_.push_back(Part{std::move(name), std::nullopt, std::move(value), std::nullopt});
  return *this;
}

// The file is not touched until build(), so a missing one is reported there.
Multipart& Multipart::file(std::string name, std::filesystem::path path, std::string filename) {
  parts_.push_back(Part{std::move(name), std::move(filename), {}, std::move(path)});
  return *this;
}

Multipart& Multipart::file_bytes(std::string name, std::string bytes, std::string filename) {
  parts_.push_back(Part{std::move(name), std::move(filename), std::move(bytes), std::nullopt});
  return *this;
}

Result<Body> Multipart::build() const {
  Body body;
  body.content_type = "multipart/form-data; boundary=" + boundary_;
  std::string pending;
  for (const auto& p : parts_) {
    pending += "--" + boundary_ + "\r\n";
    pending += "Content-Disposition: form-data; name=\"" + multipart_escape(p.name) + "\"";
    if (p.filename) pending += "; filename=\"" + multipart_escape(*p.filename) + "\"";
    pending += "\r\n\r\n";
    if (p.path) {
      std::error_code ec;
      auto size = std::filesystem::file_size(*p.path, ec);
      if (ec) return fail("cannot read " + p.path->string() + ": " + ec.message());
      body.segments.push_back(BodySegment{std::move(pending), std::nullopt, 0});
      // A moved-from string has unspecified contents, so it is emptied before reuse.
      pending.clear();
      body.segments.push_back(BodySegment{{}, *p.path, size});
    } else {
      pending += p.bytes;
    }
    // This line break belongs to the delimiter that follows, not to the part's contents.
    pending += "\r\n";
  }
  pending += "--" + boundary_ + "--\r\n";
  body.segments.push_back(BodySegment{std::move(pending), std::nullopt, 0});
  return body;
}

}  // namespace platform::http
