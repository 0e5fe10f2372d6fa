// The standard reason phrases of HTTP status codes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

// "Not Found" for 404, "I'm a teapot" for 418, ...; nothing for a code
// without a standard phrase (what to show then is the caller's choice).
std::optional<std::string_view> reason_phrase(int status);

// The code and its phrase, "404 Not Found"; a code without a standard phrase
// gives "599 <unknown status code>".
std::string status_text(int status);

}  // namespace platform::http

namespace platform::http {

// The error of an answer with a 4xx or 5xx status: "HTTP status client
// error (404 Not Found) for url (<url>)", "server error" from 500.
std::string status_error_text(int status, std::string_view url);

}  // namespace platform::http
