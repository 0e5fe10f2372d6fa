/*
 * Puts the system's text for an error after the caller's words, as one string or as a cause.
 */
#include "platform/error/system_error.hpp"

#include <cstring>

namespace platform {

std::string errno_message(std::string_view what, int err) {
  std::string out(what);
  out += ": ";
  out += std::strerror(err);
  return out;
}

std::string error_code_message(std::string_view what, const std::error_code& ec) {
  std::string out(what);
  out += ": ";
  out += ec.message();
  return out;
}

// The code is attached to the outer error, not the cause, so detail<std::error_code>() finds it
// directly.
Error io_error(std::string what, int err) {
  return Error(std::move(what), Error(std::strerror(err))).with_detail(std::error_code(err, std::system_category()));
}

}  // namespace platform
