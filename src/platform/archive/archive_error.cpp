/*
 * Builds I/O errors from errno values or file-step errors, and adds the label that users see in
 * front of an error's text.
 */
#include "platform/archive/archive_error.hpp"

#include "platform/error/system_error.hpp"
#include "platform/fs/dir_handle.hpp"

namespace platform::archive {

Error io_failure(const std::string& what, int err) {
  return archive_error(ArchiveErrorKind::Io, errno_message(what, err), err);
}

Error fs_failure(const Error& e) {
  const auto* system = e.find_detail<platform::fs::SystemError>();
  return archive_error(ArchiveErrorKind::Io, error_string(e), system ? system->code : 0);
}

std::string archive_error_text(const Error& e) {
  const ArchiveErrorKind* kind = archive_error_kind(e);
  const char* label = "IO error: ";
  // CorruptData has no label of its own, so it keeps "IO error: ".
  if (kind && *kind == ArchiveErrorKind::Archive) label = "archive error: ";
  if (kind && *kind == ArchiveErrorKind::InvalidData) label = "invalid data: ";
  return label + error_string(e);
}

}  // namespace platform::archive
