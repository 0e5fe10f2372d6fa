// The directory service's REST calls: each one request built by a pure
// function, sent by one runner, and its answer decoded. Every path and key of
// the directory API is spelled in this unit only.
#pragma once

#include "app/args/new_server.hpp"
#include "app/server_listing.hpp"
#include "directory/records.hpp"
#include "platform/error/error.hpp"
#include "platform/http/client.hpp"
#include "platform/json/value.hpp"
#include "platform/runtime/runtime.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnavel::directory {

// What a failing status is reported with: GET and DELETE give the status
// ("404 Not Found"), POST and PATCH the answer's body text.
enum class FailureText { status, body };

struct DirectoryCall {
  std::string prefix;  // "list servers failed: " and so on
  FailureText failure = FailureText::status;
  platform::http::Request request;
};

// The directory URL with every trailing '/' removed.
std::string directory_key(std::string_view url);

// Requests. A token that is no valid header value is left out of the listing
// request; the others always carry "Bearer " and the token.
platform::Result<DirectoryCall> list_servers_call(std::string_view dir, const std::optional<std::string>& token,
                                                  std::string_view query);
DirectoryCall create_server_call(std::string_view dir, std::string_view token, const app::args::NewServer& server);
DirectoryCall update_server_call(std::string_view dir, std::string_view token, std::string_view id,
                                 const platform::json::Object& fields);
DirectoryCall delete_server_call(std::string_view dir, std::string_view token, std::string_view id);
DirectoryCall list_admins_call(std::string_view dir, std::string_view token, std::string_view server_id);
DirectoryCall add_admin_call(std::string_view dir, std::string_view token, std::string_view server_id,
                             std::string_view username);
DirectoryCall remove_admin_call(std::string_view dir, std::string_view token, std::string_view server_id,
                                std::string_view uuid);
DirectoryCall list_whitelist_call(std::string_view dir, std::string_view token, std::string_view server_id);
DirectoryCall add_whitelist_call(std::string_view dir, std::string_view token, std::string_view server_id,
                                 std::string_view username);
DirectoryCall remove_whitelist_call(std::string_view dir, std::string_view token, std::string_view server_id,
                                    std::string_view uuid);

// The session exchange (POST) and its revocation (DELETE) at the directory
// key's "/auth/session", with the bearer token.
platform::http::Request session_exchange_request(std::string_view key, std::string_view account_token);
platform::http::Request session_revoke_request(std::string_view key, std::string_view session_token);

// Sends the call: a 2xx answer gives its body; any other status the prefix
// and the status or body text; transport failures the client's error.
platform::runtime::Task<platform::Result<std::string>> run_directory_call(platform::http::Client client,
                                                                          DirectoryCall call);

// A 2xx body decoded, or "error decoding response body" with the reader's
// message as its cause.
template <class T>
platform::Result<T> decode_answer(platform::Result<T> decoded) {
  if (!decoded) return platform::fail(platform::Error("error decoding response body", decoded.error()));
  return decoded;
}

// The ten calls.
using Listings = std::vector<app::ServerListing>;
platform::runtime::Task<platform::Result<Listings>> directory_list_servers(platform::http::Client client,
                                                                           std::string dir,
                                                                           std::optional<std::string> token,
                                                                           std::string query);
platform::runtime::Task<platform::Result<app::ServerListing>> directory_create_server(platform::http::Client client,
                                                                                      std::string dir,
                                                                                      std::string token,
                                                                                      app::args::NewServer server);
platform::runtime::Task<platform::Result<app::ServerListing>> directory_update_server(platform::http::Client client,
                                                                                      std::string dir,
                                                                                      std::string token, std::string id,
                                                                                      platform::json::Object fields);
platform::runtime::Task<platform::Result<void>> directory_delete_server(platform::http::Client client, std::string dir,
                                                                        std::string token, std::string id);
platform::runtime::Task<platform::Result<AdminsList>> directory_list_admins(platform::http::Client client,
                                                                            std::string dir, std::string token,
                                                                            std::string server_id);
platform::runtime::Task<platform::Result<AdminEntry>> directory_add_admin(platform::http::Client client,
                                                                          std::string dir, std::string token,
                                                                          std::string server_id, std::string username);
platform::runtime::Task<platform::Result<void>> directory_remove_admin(platform::http::Client client, std::string dir,
                                                                       std::string token, std::string server_id,
                                                                       std::string uuid);
platform::runtime::Task<platform::Result<std::vector<WhitelistEntry>>> directory_list_whitelist(
    platform::http::Client client, std::string dir, std::string token, std::string server_id);
platform::runtime::Task<platform::Result<WhitelistEntry>> directory_add_whitelist(platform::http::Client client,
                                                                                  std::string dir, std::string token,
                                                                                  std::string server_id,
                                                                                  std::string username);
platform::runtime::Task<platform::Result<void>> directory_remove_whitelist(platform::http::Client client,
                                                                           std::string dir, std::string token,
                                                                           std::string server_id, std::string uuid);

}  // namespace tarnavel::directory
