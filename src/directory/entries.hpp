// A server's admins and whitelist: read from the one configured directory the
// front end names, changed on every configured directory at once.
#pragma once

#include "app/dispatcher.hpp"
#include "app/endpoints.hpp"
#include "platform/runtime/runtime.hpp"

#include <string>

namespace tarnavel::directory {

enum class EntryList { admins, whitelist };

// The AdminsList, or the whitelist's players as a JSON array; fails with
// "{}: not a configured directory" before any request for a directory the
// settings do not name.
platform::runtime::Task<app::Reply> list_entries(EntryList list, tarnavel::app::Endpoints endpoints,
                                                 std::string directory_url, std::string account_token,
                                                 std::string server_id);

// A DirectoryEntryOutcome, or a failure ("server not found on any directory"
// when no directory reported anything).
platform::runtime::Task<app::Reply> add_entry(EntryList list, tarnavel::app::Endpoints endpoints, std::string hint,
                                              std::string account_token, std::string server_id, std::string username);

// Always a DirectoryErrors.
platform::runtime::Task<app::Reply> remove_entry(EntryList list, tarnavel::app::Endpoints endpoints, std::string hint,
                                                 std::string account_token, std::string server_id, std::string uuid);

}  // namespace tarnavel::directory
