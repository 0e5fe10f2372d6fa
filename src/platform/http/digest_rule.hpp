// The rule for a file fetched without a digest to check it against: its
// transport must vouch for it. Every road that puts a fetched file in place
// (game files, every loader's libraries, runtimes, installers) asks this one
// function before the transfer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

// Whether a file may be fetched from `url` with no digest known for it:
// over https, or from this machine or a local network address (a text that
// is no URL at all is left to fail as a transfer).
bool may_fetch_undigested(std::string_view url);

// "<what> <shown> has no digest and is not served over https: <url>" when
// the rule refuses the fetch; nothing when it is allowed or a digest is known.
std::optional<std::string> undigested_refusal(std::string_view what, std::string_view shown, std::string_view url,
                                              bool has_digest);

}  // namespace platform::http
