// The one fetch of a file, which every road that downloads a file takes
// (game files, libraries, runtimes, installers, server file sync, pack
// files, pack archives): each source in turn, each tried by a retry policy,
// the body written and hashed into a held temporary beside the target
// (FileSink), the file's checks (its size when known, every digest given),
// then the put-in-place. A file without a digest is fetched only from a
// source whose transport vouches for it (digest_rule), whoever asks.
#pragma once

#include "platform/crypto/digest.hpp"
#include "platform/error/error.hpp"
#include "platform/http/client.hpp"
#include "platform/http/fetch_policy.hpp"
#include "platform/http/file_sink.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/timer.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::http {

struct ExpectedDigest {
  platform::crypto::DigestAlgorithm algorithm;
  // Compared exactly with the body's lower-case hex digest.
  std::string hex;
};

struct FileFetch {
  // Tried in turn: the first that serves the file wins.
  std::vector<std::string> sources;
  FileTarget target;
  // Every digest the file must have. None: only a source that vouches for
  // the file by its transport (https, this machine, a local network) is asked.
  std::vector<ExpectedDigest> digests;
  std::optional<std::uint64_t> size;  // checked when set
  // The tries of each source: a failed transfer and a status worth another
  // try (is_retryable_status) are tried again after the policy's pause.
  RetryPolicy retry = kSingleTry;
  platform::runtime::SleepFn sleep = {};  // the pause; the real sleep when empty
  ByteCounter bytes = {};                 // every body byte received, across tries
  StopFlag stop = {};
  // Runs once, when a body has arrived whole and is taken, before it is
  // checked and put in place (a batch gives its transfer slot back then).
  std::function<void()> transferred = {};
  // Every answer but a 4xx or 5xx is taken as the file, a 3xx the client
  // did not follow with the body it came with.
  bool any_status_but_errors = false;
};

// Why a fetch failed, for each road to tell in its own words.
struct FetchFailure {
  enum class Kind {
    file,       // our own file could not be made, written or put in place
    no_answer,  // the request could not be sent or got no (whole) answer
    status,     // the last source answered with a status the fetch does not take
    digest,     // the body's digest is not the expected one
    size,       // the body's size is not the expected one
    refused,    // no digest, and no source (or redirect of one) that vouches for the file by its transport
    cancelled,  // the stop flag was raised
  };
  Kind kind = Kind::no_answer;
  std::string url;  // the source it happened at
  // file: the file's error; no_answer: the client's; otherwise a plain
  // account of the failure.
  Error error;
  int status = 0;            // status: the answer's status
  std::string answered_url;  // status: the URL that answered (a redirect chain's last)
  bool retryable = false;    // status: is_retryable_status
  bool partial = false;      // no_answer: part of the body had arrived
  platform::crypto::DigestAlgorithm algorithm = platform::crypto::DigestAlgorithm::Sha1;  // digest
  std::string expected, actual;  // digest: the hex digests; size: the sizes in decimal
};

using FetchResult = std::expected<void, FetchFailure>;

// Fetches the file into its target. The file is in place only on success;
// on every way out else (a failure, the stop flag, the caller's frame
// dropped) its temporary is removed, also when the engine ends a transfer
// after the caller is gone. A source that gets no answer, answers with a
// status other than success, or is refused moves on to the next source; a
// body cut after it began, our own file's failure and a failed check end the
// fetch at once.
platform::runtime::Task<FetchResult> fetch_file(Client client, FileFetch fetch);

}  // namespace platform::http
