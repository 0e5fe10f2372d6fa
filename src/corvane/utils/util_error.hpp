// The failures of the game-core's archive, hash and path utilities: an I/O
// error, an archive error or invalid data, each with its display text. They
// convert into platform::Error, and map one to one onto the game-core's
// error kinds of the same names.
#pragma once

#include <expected>
#include <string>
#include <system_error>

#include "platform/error/error.hpp"

namespace corvane::utils {

struct UtilError {
  enum class Kind { Io, Archive, InvalidData };

  Kind kind = Kind::Io;
  // The payload's own text: the I/O error's text, the archive reader's
  // message, or the invalid-data description.
  std::string text;
  // Io only: the system's error code when there is one.
  std::error_code code;
  // Io only: an I/O error of the kind "invalid data" (a malformed archive).
  bool invalid_data = false;

  static UtilError io(std::string text, std::error_code code = {});
  static UtilError io_invalid_data(std::string text);
  static UtilError archive(std::string text);
  static UtilError invalid(std::string text);

  // "IO error: {}", "archive error: {}", "invalid data: {}".
  std::string display() const;
  platform::Error to_error() const;
};

template <class T>
using UtilResult = std::expected<T, UtilError>;

inline std::unexpected<UtilError> fail(UtilError e) { return std::unexpected<UtilError>(std::move(e)); }

// The errno-based I/O error for an operation on a path.
UtilError io_error(const std::string& what, int err);

}  // namespace corvane::utils
