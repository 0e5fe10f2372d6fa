// The rule for a file fetched without a digest to check it against: its
// transport must vouch for it, on every hop. Every road that puts a fetched
// file in place (game files, every loader's libraries, runtimes, installers)
// and every document fetched without a digest (a server's manifest, a
// digest file) asks this one function before the transfer, and again for
// each redirect, and every refusal is worded by it.
#pragma once

#include "platform/http/message.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

// Whether a file may be fetched from `url` with no digest known for it:
// over https, or from this machine or a local network address. A text the
// URL parser cannot read is refused: nothing vouches for where it leads.
bool may_fetch_undigested(std::string_view url);

// Why the rule refuses `url` ("plain http outside this machine and its
// local network", ...); nothing when it allows it.
std::optional<std::string> undigested_reason(std::string_view url);

// "fetch of <url> refused: <reason> (<shown> has no digest)" when the rule
// refuses the fetch; nothing when it is allowed or a digest is known.
// `shown` names the thing fetched: its path, or what it is.
std::optional<std::string> undigested_refusal(std::string_view shown, std::string_view url, bool has_digest);

// The same rule for each redirect of a fetch without a digest: the hop is
// refused with "redirect to <target> refused: <reason> (<shown> has no
// digest)" unless the target passes the rule too.
RedirectCheck undigested_redirects(std::string shown);

}  // namespace platform::http
