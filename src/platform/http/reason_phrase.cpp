/*
 * Finds the phrase of a status code by binary search in a constant table and builds two longer
 * texts on top of that lookup: status_error_text calls status_text, which calls reason_phrase. The
 * table is the only thing they share, so a result depends on the arguments alone.
 */
#include "platform/http/reason_phrase.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace platform::http {
namespace {

// Sorted by code.
constexpr std::pair<int, std::string_view> kPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// The binary search below relies on ascending codes, so an entry put in the wrong place stops the
// build instead of making lookups miss. Equal neighbours would still pass, and the search would
// then answer with the first of them.
static_assert(std::is_sorted(std::begin(kPhrases), std::end(kPhrases),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));

}  // namespace

// The view points into a string literal of the table, so it stays valid for the whole run and
// nothing is copied.
std::optional<std::string_view> reason_phrase(int status) {
  auto it = std::lower_bound(std::begin(kPhrases), std::end(kPhrases), status,
                             [](const auto& p, int s) { return p.first < s; });
  // The search stops at the first code not below `status`, which for a gap is the next entry: 306
  // lands on 307 and has to be turned down by the comparison. Anything above 511 lands on the end,
  // which must be tested before `it` is read.
  if (it == std::end(kPhrases) || it->first != status) return std::nullopt;
  return it->second;
}

// Takes any int, since the number is written whether or not a phrase exists: 0 gives "0 <unknown
// status code>".
std::string status_text(int status) {
  auto phrase = reason_phrase(status);
  return std::to_string(status) + " " + std::string(phrase ? *phrase : std::string_view("<unknown status code>"));
}

}  // namespace platform::http

namespace platform::http {

// The class is chosen by comparing with 500 only, so the caller must pass a 4xx or 5xx code: 503
// reads "server error (503 Service Unavailable)", but 302 would read as a client error.
std::string status_error_text(int status, std::string_view url) {
  return std::string("HTTP status ") + (status < 500 ? "client" : "server") + " error (" + status_text(status) +
         ") for url (" + std::string(url) + ")";
}

}  // namespace platform::http
