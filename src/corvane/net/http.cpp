/*
 * Fetches a text document with a GET that is tried again while the failure may pass, and hands
 * back either UTF-8 text or a description of what went wrong. fetch_text holds the whole loop;
 * get_with_retry runs it and keeps only the failure's text. Each attempt collects its body through
 * a sink into a state of its own, which also decides whether a broken connection may be tried
 * again. json_failure_message and read_json_failure are two ends of one text format, so their
 * fixed phrases must stay the same.
 */
#include "corvane/net/http.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "corvane/net/network_error.hpp"
#include "platform/http/fetch_policy.hpp"
#include "platform/runtime/timer.hpp"
#include "platform/text/case.hpp"
#include "platform/text/utf8.hpp"

namespace corvane::net {

using platform::runtime::Task;

bool is_retryable_status(std::uint16_t status) { return platform::http::is_retryable_status(status); }

namespace {

std::string status_message(const std::string& url, int status) {
  return fmt::format("GET {}: HTTP {} {}", url, status, reason_or_unknown(status));
}

// The charset parameter of a Content-Type value, lower-cased.
std::string charset_of(std::string_view content_type) {
  // Lowering the whole value lets both the parameter's name and its value match in any case:
  // `text/html; Charset="UTF-8"` gives `utf-8`, the opening quote dropped and the rest cut at the
  // closing one.
  std::string lower = platform::text::ascii_lower(content_type);
  auto pos = lower.find("charset=");
  if (pos == std::string::npos) return {};
  auto v = std::string_view(lower).substr(pos + 8);
  if (!v.empty() && v.front() == '"') v.remove_prefix(1);
  auto end = v.find_first_of("\"; \t");
  return std::string(v.substr(0, end));
}

// A Latin-1 byte is its own code point, so 0xE9 becomes U+00E9, two bytes in UTF-8. The ASCII
// names take the same way, which leaves bytes below 0x80 as they are. A charset not listed here is
// treated as UTF-8.
std::string decode_body(std::string bytes, std::string_view content_type) {
  auto cs = charset_of(content_type);
  if (cs == "iso-8859-1" || cs == "latin1" || cs == "us-ascii" || cs == "ascii") {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) platform::text::append_utf8(out, c);
    return out;
  }
  if (platform::text::is_valid_utf8(bytes)) return bytes;
  return platform::text::to_valid_utf8(bytes);
}

// The body of a 2xx answer arrives through a sink, so a failure after the
// first body byte is known to be a failed body read rather than a missing
// answer.
struct BodyState {
  std::string bytes;
  // Set by the first chunk; from then on a failed send ends the fetch instead of leading to
  // another attempt.
  bool started = false;
};

}  // namespace

std::optional<std::string> TextFetchFailure::refusal() const {
  if (!platform::http::is_refused_hop(error)) return std::nullopt;
  return platform::error_string(error);
}

Task<std::expected<std::string, TextFetchFailure>> fetch_text(platform::http::Client client, std::string url,
                                                              platform::runtime::SleepFn sleep, int attempts,
                                                              platform::http::RedirectCheck redirect_check) {
  TextFetchFailure last;
  platform::http::RetryPolicy retry = platform::http::kDocumentRetry;
  // Zero or a negative count becomes one, so the loop runs at least once and `last` is filled
  // before it is returned after the loop.
  retry.tries = std::max(attempts, 1);
  attempts = retry.tries;
  for (int attempt = 0; attempt < retry.tries; ++attempt) {
    if (attempt > 0) {
      auto pausing = platform::runtime::sleep_with(sleep, retry.pause_before(attempt));
      co_await std::move(pausing);
    }
    // A fresh state for each attempt keeps bytes of a failed one out of the next. It is shared
    // with the sink, so the buffer lives as long as either side needs it.
    auto body = std::make_shared<BodyState>();
    auto req = platform::http::Request::get(url);
    // Copied, not moved, as is `url`: a later attempt builds its request from them again.
    req.redirect_check = redirect_check;
    req.sink = [body](std::string_view chunk) -> platform::Result<void> {
      body->started = true;
      body->bytes.append(chunk);
      return {};
    };
    auto resp = co_await client.send(std::move(req));
    if (!resp) {
      if (body->started)
        co_return std::unexpected(TextFetchFailure{
            fmt::format("GET {}: failed to read response body: {}", url, platform::error_string(resp.error())),
            std::nullopt, resp.error()});
      last = TextFetchFailure{fmt::format("GET {}: {}", url, platform::error_string(resp.error())), std::nullopt,
                              resp.error()};
      // A refused hop (the check's, https to plain http, a Location that
      // cannot be read, too many redirects), or an address that cannot be
      // read, answers the same on every try: the fetch ends here.
      if (platform::http::is_refused_hop(resp.error()) ||
          platform::http::error_kind(resp.error()) == platform::http::ErrorKind::invalid_request)
        co_return std::unexpected(std::move(last));
      continue;
    }
    const int status = resp->status;
    // The range is tested before the cast, which would otherwise wrap: 66039 would turn into 503
    // and be retried.
    if (status >= 0 && status <= 0xffff && is_retryable_status(static_cast<std::uint16_t>(status))) {
      last = TextFetchFailure{status_message(url, status), status, status_error(url, status)};
      continue;
    }
    // Any other status outside 2xx, such as 404, is final on the first try.
    if (status < 200 || status > 299)
      co_return std::unexpected(TextFetchFailure{status_message(url, status), status, status_error(url, status)});
    // Without a Content-Type the charset is empty and the body is read as UTF-8.
    co_return decode_body(std::move(body->bytes), resp->header("content-type").value_or(""));
  }
  // Reached only when every attempt ended in a failure worth retrying; four attempts give "failed
  // after 3 retries", a single one adds nothing.
  if (attempts > 1) last.text += fmt::format(" (failed after {} retries)", attempts - 1);
  co_return std::unexpected(std::move(last));
}

Task<Fetched<std::string>> get_with_retry(platform::http::Client client, std::string url,
                                          platform::runtime::SleepFn sleep, int attempts,
                                          platform::http::RedirectCheck redirect_check) {
  auto fetch = fetch_text(std::move(client), std::move(url), std::move(sleep), attempts, std::move(redirect_check));
  auto text = co_await std::move(fetch);
  if (!text) co_return std::unexpected(std::move(text).error().text);
  co_return std::move(*text);
}

error::CoreError::InvalidData invalid_document(TextFetchFailure failure) {
  return {std::move(failure.text), std::move(failure.error)};
}

std::string json_failure_message(std::string_view url, std::string_view error, std::string_view body) {
  std::size_t end = 0;
  // Steps over whole characters so that the cut does not split a multi-byte sequence: 300 two-byte
  // characters keep 600 bytes. The min below covers a last step that would reach past the end of
  // the body.
  for (int n = 0; n < 300 && end < body.size(); ++n) {
    end += platform::text::decode_at(body, end).length;
  }
  return fmt::format("GET {}: failed to parse JSON: {}\nBody: {}", url, error,
                     body.substr(0, std::min(end, body.size())));
}

std::optional<JsonFailure> read_json_failure(std::string_view message) {
  constexpr std::string_view kGet = "GET ";
  constexpr std::string_view kParse = ": failed to parse JSON: ";
  constexpr std::string_view kBody = "\nBody: ";
  if (!message.starts_with(kGet)) return std::nullopt;
  const auto parse = message.find(kParse);
  const auto body = message.find(kBody);
  // The phrases must stand in the order they are written in, or the address could not be cut out
  // between them.
  if (parse == std::string_view::npos || body == std::string_view::npos || body < parse) return std::nullopt;
  std::string_view rest = message.substr(body + kBody.size());
  // Blank space before the first tag would otherwise hide a web page; a body that is empty or all
  // blanks counts as no web page.
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\r' || rest.front() == '\n'))
    rest.remove_prefix(1);
  // A JSON document never starts with '<'; markup always does.
  return JsonFailure{std::string(message.substr(kGet.size(), parse - kGet.size())), rest.starts_with('<')};
}

}  // namespace corvane::net
