// Request bodies: bytes in memory and file contents read from disk while the
// request is sent, each with a length known before sending.
#pragma once

#include "platform/error/error.hpp"
#include "platform/http/form.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::http {

struct BodySegment {
  std::string bytes;                          // used when `file` is empty
  std::optional<std::filesystem::path> file;  // streamed from disk
  std::uint64_t file_size = 0;                // the length `file` must have
};

struct Body {
  std::string content_type;  // empty: no Content-Type header is added
  std::vector<BodySegment> segments;

  std::uint64_t size() const;

  static Body bytes(std::string data, std::string content_type);
  static Body json(std::string text);          // application/json
  static Body form(const FormFields& fields);  // application/x-www-form-urlencoded
};

// Names and file names in a Content-Disposition with `"`, CR and LF written
// as %22, %0D and %0A, as browsers encode form submissions.
std::string multipart_escape(std::string_view text);

// multipart/form-data (RFC 7578): each part carries only its
// Content-Disposition; file parts add a filename and no Content-Type.
class Multipart {
 public:
  // A random boundary.
  Multipart();
  explicit Multipart(std::string boundary);

  Multipart& text(std::string name, std::string value);
  // A part whose bytes are read from `path` while sending.
  Multipart& file(std::string name, std::filesystem::path path, std::string filename);
  // A file part whose bytes are already in memory.
  Multipart& file_bytes(std::string name, std::string bytes, std::string filename);

  const std::string& boundary() const { return boundary_; }
  // The body; fails when a file part's file cannot be examined.
  Result<Body> build() const;

 private:
  struct Part {
    std::string name;
    std::optional<std::string> filename;
    std::string bytes;
    std::optional<std::filesystem::path> path;
  };
  std::string boundary_;
  std::vector<Part> parts_;
};

}  // namespace platform::http
