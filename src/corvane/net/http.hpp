// Fetching metadata documents: a GET with up to four attempts and a growing
// pause between them, every failure reported as one message text.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/error/core_error.hpp"
#include "platform/error/error.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/timer.hpp"

namespace corvane::net {

// A result or the message text of its failure.
template <class T>
using Fetched = std::expected<T, std::string>;

// 429 and 500 to 599.
bool is_retryable_status(std::uint16_t status);

inline constexpr int kFetchAttempts = 4;

// Why a fetch failed: its message text, the status of the answer that
// ended it when one did (a 404, a 503 on the last attempt), none when no
// answer came or its body could not be read, and the error that ended it,
// whose detail tells its cause (HttpStatus for a status, the request's
// RequestError when no whole answer came; empty for a body that is not
// the document asked for).
struct TextFetchFailure {
  std::string text;
  std::optional<int> status;
  platform::Error error = {};
  // A hop refused (by the request's check or the client's own rules): the
  // refusal's sentence; none for any other failure. Such a fetch is never
  // retried, and never read as an answer or a missing document.
  std::optional<std::string> refusal() const;
};

// The body of a 2xx answer as text (decoded by the answer's character set,
// UTF-8 when none is named, bad sequences replaced), after at most
// `attempts` attempts spaced by 1, 2 and 4 seconds through `sleep`. The text
// of a failure after more than one attempt ends in " (failed after N
// retries)".
// `redirect_check`, when given, judges each redirect before it is followed.
platform::runtime::Task<std::expected<std::string, TextFetchFailure>> fetch_text(
    platform::http::Client client, std::string url, platform::runtime::SleepFn sleep = {},
    int attempts = kFetchAttempts, platform::http::RedirectCheck redirect_check = {});

// fetch_text with the failure's message only.
platform::runtime::Task<Fetched<std::string>> get_with_retry(platform::http::Client client, std::string url,
                                                             platform::runtime::SleepFn sleep = {},
                                                             int attempts = kFetchAttempts,
                                                             platform::http::RedirectCheck redirect_check = {});

// "GET {url}: failed to parse JSON: {error}\nBody: {first 300 characters}".
std::string json_failure_message(std::string_view url, std::string_view error, std::string_view body);

// What a json_failure_message says: the document's address, and whether its
// body was a web page (markup where JSON was expected: a Wi-Fi sign-in page
// or a proxy answering in the host's place). Nothing for another text.
struct JsonFailure {
  std::string url;
  bool web_page = false;
};
std::optional<JsonFailure> read_json_failure(std::string_view message);

// A document that could not be fetched or read, as the game core's
// invalid data that keeps the fetch's failure.
error::CoreError::InvalidData invalid_document(TextFetchFailure failure);

// fetch_text, then `parse` of the text; a parse failure is not retried and
// has no status nor error.
template <class T>
platform::runtime::Task<std::expected<T, TextFetchFailure>> get_json_with_retry(
    platform::http::Client client, std::string url, std::function<platform::Result<T>(std::string_view)> parse,
    platform::runtime::SleepFn sleep = {}, int attempts = kFetchAttempts) {
  auto text = co_await fetch_text(std::move(client), url, std::move(sleep), attempts);
  if (!text) co_return std::unexpected(std::move(text).error());
  auto value = parse(*text);
  if (!value)
    co_return std::unexpected(
        TextFetchFailure{json_failure_message(url, platform::error_string(value.error()), *text), std::nullopt});
  co_return std::move(*value);
}

}  // namespace corvane::net
