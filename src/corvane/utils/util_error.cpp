/*
 * Builds the utilities' errors, one factory for each kind plus one for invalid data met during
 * I/O, and renders them as text.
 */
#include "corvane/utils/util_error.hpp"

#include "platform/error/system_error.hpp"

namespace corvane::utils {

UtilError UtilError::io(std::string text, std::error_code code) {
  return UtilError{Kind::Io, std::move(text), code, false};
}
UtilError UtilError::io_invalid_data(std::string text) {
  // Stays of kind Io and so displays as "IO error: "; the flag tells it apart.
  return UtilError{Kind::Io, std::move(text), std::make_error_code(std::errc::illegal_byte_sequence), true};
}
UtilError UtilError::archive(std::string text) { return UtilError{Kind::Archive, std::move(text), {}, false}; }
UtilError UtilError::invalid(std::string text) { return UtilError{Kind::InvalidData, std::move(text), {}, false}; }

std::string UtilError::display() const {
  switch (kind) {
    case Kind::Io: return "IO error: " + text;
    case Kind::Archive: return "archive error: " + text;
    case Kind::InvalidData: return "invalid data: " + text;
  }
  // Reached only by a value outside the enumerators.
  return text;
}

// Attaches the whole UtilError, so its kind and code can still be read from the platform error.
platform::Error UtilError::to_error() const { return platform::Error(display()).with_detail(*this); }

UtilError io_error(const std::string& what, int err) {
  return UtilError::io(platform::errno_message(what, err), std::error_code(err, std::system_category()));
}

}  // namespace corvane::utils
