// The failures of extraction, entry reading and artifact paths: a
// platform::Error whose message is the failure's own text and whose detail is
// its kind, so a caller chooses its recovery by the kind and words the
// failure as it shows it.
#pragma once

#include <string>

#include "platform/error/error.hpp"

namespace platform::archive {

enum class ArchiveErrorKind {
  Io,           // a file or folder could not be opened, read, made or written
  CorruptData,  // an archive's data could not be read while it was extracted
  Archive,      // not an archive of the expected format, or an entry that cannot be opened
  InvalidData,  // a name from downloaded metadata refused
};

// The detail an error of this folder carries: its kind and, for an I/O
// failure a system call told, that call's errno value (0 otherwise), so a
// full disk is known as such whatever the failure's words.
struct ArchiveErrorDetail {
  ArchiveErrorKind kind = ArchiveErrorKind::Io;
  int code = 0;
};

// The kind of an error of this folder, or nullptr for any other error.
inline const ArchiveErrorKind* archive_error_kind(const Error& e) {
  const auto* d = e.find_detail<ArchiveErrorDetail>();
  return d ? &d->kind : nullptr;
}

// The errno value an error of this folder carries; 0 when it carries none.
inline int archive_error_code(const Error& e) {
  const auto* d = e.find_detail<ArchiveErrorDetail>();
  return d ? d->code : 0;
}

inline Error archive_error(ArchiveErrorKind kind, std::string text, int code = 0) {
  return Error(std::move(text)).with_detail(ArchiveErrorDetail{kind, code});
}

// The errno-based I/O error for an operation on a path.
Error io_failure(const std::string& what, int err);

// The error of a file step of platform::fs, as an I/O error (with its
// errno value when the step's error carries one).
Error fs_failure(const Error& e);

// The error as the game core and the pack installs show it: "IO error: ",
// "archive error: " or "invalid data: " before its text (an error of no kind
// reads as an I/O error).
std::string archive_error_text(const Error& e);

}  // namespace platform::archive
