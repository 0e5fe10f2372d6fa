// Creating, updating and deleting a server's listing on every configured
// directory, and the lookup of the id under which one directory lists it.
#pragma once

#include "app/args/new_server.hpp"
#include "app/dispatcher.hpp"
#include "app/server_listing.hpp"
#include "app/endpoints.hpp"
#include "directory/fan_out.hpp"
#include "platform/json/value.hpp"

#include <optional>
#include <string>

namespace tarnavel::directory {

// The directory's id of the server: the listing whose id equals `id`, else
// the first whose manifest URL equals `manifest_url`; otherwise
// "404 Not Found: {id} not on {directory}". The listing goes under the retry
// rule.
platform::runtime::Task<platform::Result<std::string>> find_server_on_directory(
    platform::http::Client client, std::string directory, std::string account_token, std::string id,
    std::optional<std::string> manifest_url);

// One directory's creation of `server`, for the fan-out.
DirectoryJob<app::ServerListing> create_server_job(tarnavel::app::Endpoints endpoints, std::string account_token,
                                                   app::args::NewServer server);

// The three commands' answers (ServerOutcome, ServerOutcome, DirectoryErrors).
platform::runtime::Task<app::Reply> create_server(tarnavel::app::Endpoints endpoints, std::string hint,
                                                  std::string account_token, app::args::NewServer server);
platform::runtime::Task<app::Reply> update_server(tarnavel::app::Endpoints endpoints, std::string hint,
                                                  std::string account_token, std::string id,
                                                  std::optional<std::string> manifest_url,
                                                  platform::json::Object fields);
platform::runtime::Task<app::Reply> delete_server(tarnavel::app::Endpoints endpoints, std::string hint,
                                                  std::string account_token, std::string id,
                                                  std::optional<std::string> manifest_url);

}  // namespace tarnavel::directory
