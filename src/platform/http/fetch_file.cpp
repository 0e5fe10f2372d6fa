#include "platform/http/fetch_file.hpp"

#include "platform/http/digest_rule.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace platform::http {

namespace {

using Kind = FetchFailure::Kind;

std::unexpected<FetchFailure> failed(Kind kind, std::string url, Error error) {
  FetchFailure f;
  f.kind = kind;
  f.url = std::move(url);
  f.error = std::move(error);
  return std::unexpected(std::move(f));
}

std::unexpected<FetchFailure> cancelled(std::string url) {
  return failed(Kind::cancelled, std::move(url), Error("download cancelled"));
}

// A step of our own file failed: for the file, unless the fetch was given
// up (its sink then refuses every step).
std::unexpected<FetchFailure> own_failure(FileSink& sink, std::string url, Error error) {
  if (sink.stopped()) return cancelled(std::move(url));
  return failed(Kind::file, std::move(url), std::move(error));
}

// Gives the current try's file up on every way out of the fetch, returns
// and a dropped frame alike; a file put in place is not touched by it.
struct Current {
  std::shared_ptr<FileSink> sink;
  Current() = default;
  Current(const Current&) = delete;
  Current& operator=(const Current&) = delete;
  ~Current() {
    if (sink) sink->abandon();
  }
};

}  // namespace

runtime::Task<FetchResult> fetch_file(Client client, FileFetch fetch) {
  const std::string first = fetch.sources.empty() ? std::string() : fetch.sources.front();
  if (raised(fetch.stop)) co_return cancelled(first);
  if (fetch.sources.empty())
    co_return failed(Kind::no_answer, first, Error("no source to fetch " + fetch.target.shown().string() + " from"));
  if (fetch.target.make_folders && !fetch.target.folder) {
    const std::filesystem::path parent = fetch.target.path.parent_path();
    std::error_code ec;
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (ec) co_return failed(Kind::file, first, Error("cannot create " + parent.string() + ": " + ec.message()));
  }
  std::vector<crypto::DigestAlgorithm> algorithms;
  algorithms.reserve(fetch.digests.size());
  for (const auto& d : fetch.digests) algorithms.push_back(d.algorithm);

  Current current;
  std::optional<FetchFailure> last;
  for (const std::string& url : fetch.sources) {
    // A file is code or data the program runs on: with no digest to check
    // it against, only a transport that vouches for it may bring it.
    if (fetch.digests.empty() && !may_fetch_undigested(url)) {
      auto why = undigested_refusal(fetch.target.shown().string(), url, false);
      last = failed(Kind::refused, url, Error(why.value_or(url))).error();
      continue;
    }
    const int tries = std::max(fetch.retry.tries, 1);
    for (int attempt = 0; attempt < tries; ++attempt) {
      const bool more_tries = attempt + 1 < tries;
      if (attempt > 0) {
        if (current.sink) current.sink->abandon();
        auto pausing = runtime::sleep_with(fetch.sleep, fetch.retry.pause_before(attempt));
        co_await std::move(pausing);
      }
      if (raised(fetch.stop)) co_return cancelled(url);
      auto sink = std::make_shared<FileSink>(fetch.target, algorithms, fetch.bytes, fetch.stop);
      current.sink = sink;
      auto request = Request::get(url);
      request.sink = FileSink::feed(sink);
      // Every hop of a fetch without a digest meets the rule its first
      // address met, before anything is asked of it.
      if (fetch.digests.empty()) request.redirect_check = undigested_redirects(fetch.target.shown().string());
      auto sending = client.send(std::move(request));
      auto answer = co_await std::move(sending);
      if (raised(fetch.stop)) co_return cancelled(url);
      if (auto own = sink->write_error()) co_return failed(Kind::file, url, std::move(*own));
      // A refused hop (the rule's, https to plain http, a Location nothing
      // can read, too many redirects) ends this source at once: every try
      // would meet the same answer.
      if (!answer && is_refused_hop(answer.error())) {
        last = failed(Kind::refused, url, std::move(answer).error()).error();
        break;
      }
      if (!answer) {
        FetchFailure f = failed(Kind::no_answer, url, std::move(answer).error()).error();
        f.partial = sink->received() > 0;
        // A body that began and broke off is this file's failure once its
        // source has no tries left; a source that never answered gives way
        // to the next.
        const bool ends = !more_tries && f.partial;
        last = std::move(f);
        if (ends) co_return std::unexpected(std::move(*last));
        if (more_tries) continue;
        break;
      }
      const int status = answer->status;
      const bool taken = answer->ok() || (fetch.any_status_but_errors && (status < 400 || status > 599));
      if (!taken) {
        FetchFailure f = failed(Kind::status, url, Error(url + ": HTTP status " + std::to_string(status))).error();
        f.status = status;
        f.answered_url = answer->url;
        f.retryable = is_retryable_status(status);
        const bool again = f.retryable && more_tries;
        last = std::move(f);
        if (again) continue;
        break;
      }
      if (fetch.transferred) std::exchange(fetch.transferred, nullptr)();
      // An answer taken without a sink kept its body in memory.
      if (!answer->ok() && !answer->body.empty())
        if (auto wrote = sink->write(answer->body); !wrote) co_return own_failure(*sink, url, std::move(wrote).error());

      auto finished = sink->finish();
      if (!finished) co_return own_failure(*sink, url, std::move(finished).error());
      if (fetch.size && finished->size != *fetch.size) {
        const std::string expected = std::to_string(*fetch.size), actual = std::to_string(finished->size);
        FetchFailure f = failed(Kind::size, url,
                                Error("size mismatch for " + fetch.target.shown().string() + " (expected " + expected +
                                      ", got " + actual + ")"))
                             .error();
        f.expected = expected;
        f.actual = actual;
        co_return std::unexpected(std::move(f));
      }
      for (std::size_t i = 0; i < fetch.digests.size(); ++i) {
        if (finished->digests[i] == fetch.digests[i].hex) continue;
        FetchFailure f = failed(Kind::digest, url,
                                Error("digest mismatch for " + fetch.target.shown().string() + " (expected " +
                                      fetch.digests[i].hex + ", got " + finished->digests[i] + ")"))
                             .error();
        f.algorithm = fetch.digests[i].algorithm;
        f.expected = fetch.digests[i].hex;
        f.actual = finished->digests[i];
        co_return std::unexpected(std::move(f));
      }
      if (raised(fetch.stop)) co_return cancelled(url);
      if (auto placed = sink->commit(); !placed) co_return own_failure(*sink, url, std::move(placed).error());
      co_return FetchResult{};
    }
  }
  co_return std::unexpected(std::move(*last));
}

}  // namespace platform::http
