// The server listing: every configured directory asked at once, anonymously
// or with the account's sessions; the answers merged in configured order,
// filtered, cached, and the manual servers added; the cache shown when no
// directory answers.
#pragma once

#include "app/endpoints.hpp"
#include "directory/results.hpp"
#include "directory/with_session.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tarnavel::directory {

// Every request of a directory's listing, its exchange included.
inline constexpr std::chrono::seconds kListingLimit{6};

using ListingOutcome = DirectoryOutcome<std::vector<app::ServerListing>>;

// One directory's task: without an account token the anonymous listing,
// with one the session listing under the retry rule.
platform::runtime::Task<ListingOutcome> list_directory_servers(std::string directory, std::size_t index,
                                                               std::string query,
                                                               std::optional<std::string> account_token,
                                                               platform::http::Client client);

// The command's answer; never fails. `hint` only selects nothing (an
// unconfigured one is reported on stderr).
platform::runtime::Task<ServerListResult> list_servers(tarnavel::app::Endpoints endpoints, std::string hint,
                                                       std::optional<std::string> account_token, std::string query);

}  // namespace tarnavel::directory
