// Kinds of ZIP reader failures, attached as the detail of every error the
// reader returns so callers can tell them apart without parsing text.
#pragma once

#include <string>

#include "platform/error/error.hpp"

namespace platform::zip {

enum class ZipErrorKind {
  Io,           // the file could not be opened or read
  NotZip,       // no end-of-central-directory record
  Malformed,    // central directory or local header damaged, or entries overlapping
  Unsupported,  // compression method or feature not handled
  Encrypted,    // encrypted entries are refused
  Corrupt,      // compressed data damaged, or sizes disagree
  Checksum,     // CRC-32 of the produced bytes differs
  TooLarge,     // more bytes produced than the caller's limit
  Budget,       // more bytes inflated from the archive than its budget
  NotFound,     // no entry of that name or index
};

// The kind of a ZIP reader error, or nullptr for any other error.
inline const ZipErrorKind* zip_error_kind(const Error& e) { return e.find_detail<ZipErrorKind>(); }

inline Error zip_error(ZipErrorKind kind, std::string message) { return Error(std::move(message)).with_detail(kind); }

}  // namespace platform::zip
