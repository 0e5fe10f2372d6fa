// The answers of the directory commands, each written once as compact JSON,
// and the two filters that add the user's manual servers to a listing.
#pragma once

#include "app/server_listing.hpp"
#include "directory/records.hpp"

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnavel::directory {

// Per-directory failure texts are "<directory URL>: <error with its causes>".
struct ServerListResult {
  std::vector<app::ServerListing> servers;
  bool from_cache = false;
  // The failures joined by " | "; none when a directory answered and none
  // failed.
  std::optional<std::string> error;
};

struct ServerOutcome {
  app::ServerListing data;
  std::vector<std::string> errors;
};

// The entry is an AdminEntry or a WhitelistEntry.
template <class Entry>
struct DirectoryEntryOutcome {
  Entry data;
  std::vector<std::string> errors;
};

struct DirectoryErrors {
  std::vector<std::string> errors;
};

struct PublishReport {
  std::vector<app::ServerListing> published;
  std::vector<std::string> skipped;
  std::vector<std::string> errors;
};

std::string serialize_server_list_result(const ServerListResult& result);
std::string serialize_server_outcome(const ServerOutcome& outcome);
std::string serialize_directory_entry_outcome(const DirectoryEntryOutcome<AdminEntry>& outcome);
std::string serialize_directory_entry_outcome(const DirectoryEntryOutcome<WhitelistEntry>& outcome);
std::string serialize_directory_errors(const DirectoryErrors& errors);
std::string serialize_admins_list(const AdminsList& list);
std::string serialize_whitelist_entries(const std::vector<WhitelistEntry>& entries);
std::string serialize_publish_report(const PublishReport& report);

// The shapes of what the functions above write, from the same records.
platform::json::Value server_list_result_shape();
platform::json::Value server_outcome_shape();
platform::json::Value admin_outcome_shape();
platform::json::Value whitelist_outcome_shape();
platform::json::Value directory_errors_shape();
platform::json::Value admins_list_shape();
platform::json::Value whitelist_entries_shape();
platform::json::Value publish_report_shape();

// Appends the manual servers that match the normalised query and whose
// manifest URL is not in `listed`; `listed` is not changed.
void filter_listings(std::span<const app::ServerListing> manual, std::string_view query,
                     const std::set<std::string>& listed, std::vector<app::ServerListing>& out);
// Appends the manual servers that match the query and whose manifest URL can
// still be added to `listed` (so of two with one URL only the first goes in).
void collect_new_listings(std::span<const app::ServerListing> manual, std::string_view query,
                          std::set<std::string>& listed, std::vector<app::ServerListing>& out);

}  // namespace tarnavel::directory
