// Errors of failed system calls: the system's words for an errno value or an
// error_code, after what was being done.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "platform/error/error.hpp"

namespace platform {

// "<what>: <the system's words for err>".
std::string errno_message(std::string_view what, int err);

// "<what>: <ec.message()>".
std::string error_code_message(std::string_view what, const std::error_code& ec);

// An error whose message is `what` and whose cause is the system's words for
// `err`, with std::error_code(err, system category) attached as its detail:
// error_string reads "<what>: <the system's words>".
Error io_error(std::string what, int err);

}  // namespace platform
