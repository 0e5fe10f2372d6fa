// Fetching metadata documents: a GET with up to four attempts and a growing
// pause between them, every failure reported as one message text.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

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

// The body of a 2xx answer as text (decoded by the answer's character set,
// UTF-8 when none is named, bad sequences replaced). Attempts are spaced by
// 1, 2 and 4 seconds through `sleep`.
platform::runtime::Task<Fetched<std::string>> get_with_retry(platform::http::Client client, std::string url,
                                                             platform::runtime::SleepFn sleep = {});

// "GET {url}: failed to parse JSON: {error}\nBody: {first 300 characters}".
std::string json_failure_message(std::string_view url, std::string_view error, std::string_view body);

// get_with_retry, then `parse` of the text; a parse failure is not retried.
template <class T>
platform::runtime::Task<Fetched<T>> get_json_with_retry(
    platform::http::Client client, std::string url,
    std::function<platform::Result<T>(std::string_view)> parse, platform::runtime::SleepFn sleep = {}) {
  auto text = co_await get_with_retry(std::move(client), url, std::move(sleep));
  if (!text) co_return std::unexpected(std::move(text).error());
  auto value = parse(*text);
  if (!value) co_return std::unexpected(json_failure_message(url, platform::error_string(value.error()), *text));
  co_return std::move(*value);
}

}  // namespace corvane::net
