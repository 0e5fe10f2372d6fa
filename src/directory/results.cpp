/*
 * Turns directory answers into JSON text and into matching shape values, and adds manually entered
 * servers to a listing. Each Record specialization ties JSON keys to struct members, and the
 * encoder and the shape functions both work from that one table, so text and shape stay in step.
 * The specializations stand before the functions because a template must be specialized ahead of
 * its first use.
 */
#include "directory/results.hpp"

#include "platform/json/json.hpp"

namespace d = tarnavel::directory;

template <>
struct platform::json::Record<d::ServerListResult> {
  static constexpr std::string_view name = "ServerListResult";
  // The quoted text is the JSON key and the pointer picks the member, so from_cache is written as
  // fromCache. Renaming the member leaves the output alone, while changing the string changes what
  // readers receive.
  static constexpr auto fields = std::tuple{
      field("servers", &d::ServerListResult::servers),
      field("fromCache", &d::ServerListResult::from_cache),
      field("error", &d::ServerListResult::error),
  };
};

template <>
struct platform::json::Record<d::ServerOutcome> {
  static constexpr std::string_view name = "ServerOutcome";
  static constexpr auto fields = std::tuple{
      field("data", &d::ServerOutcome::data),
      field("errors", &d::ServerOutcome::errors),
  };
};

// A partial specialization, so the admin and the whitelist outcome share one layout and one record
// name and differ just in what data holds.
template <class Entry>
struct platform::json::Record<d::DirectoryEntryOutcome<Entry>> {
  static constexpr std::string_view name = "DirectoryEntryOutcome";
  static constexpr auto fields = std::tuple{
      field("data", &d::DirectoryEntryOutcome<Entry>::data),
      field("errors", &d::DirectoryEntryOutcome<Entry>::errors),
  };
};

template <>
struct platform::json::Record<d::DirectoryErrors> {
  static constexpr std::string_view name = "DirectoryErrors";
  static constexpr auto fields = std::tuple{field("errors", &d::DirectoryErrors::errors)};
};

template <>
struct platform::json::Record<d::PublishReport> {
  static constexpr std::string_view name = "PublishReport";
  static constexpr auto fields = std::tuple{
      field("published", &d::PublishReport::published),
      field("skipped", &d::PublishReport::skipped),
      field("errors", &d::PublishReport::errors),
  };
};

namespace tarnavel::directory {

namespace json = platform::json;

std::string serialize_server_list_result(const ServerListResult& r) { return json::encode(r); }
std::string serialize_server_outcome(const ServerOutcome& o) { return json::encode(o); }
std::string serialize_directory_entry_outcome(const DirectoryEntryOutcome<AdminEntry>& o) { return json::encode(o); }
std::string serialize_directory_entry_outcome(const DirectoryEntryOutcome<WhitelistEntry>& o) {
  return json::encode(o);
}
std::string serialize_directory_errors(const DirectoryErrors& e) { return json::encode(e); }
std::string serialize_admins_list(const AdminsList& list) { return admins_list_json(list); }
std::string serialize_whitelist_entries(const std::vector<WhitelistEntry>& entries) {
  return whitelist_entries_json(entries);
}
std::string serialize_publish_report(const PublishReport& r) { return json::encode(r); }

json::Value server_list_result_shape() { return json::shape_of<ServerListResult>(); }
json::Value server_outcome_shape() { return json::shape_of<ServerOutcome>(); }
json::Value admin_outcome_shape() { return json::shape_of<DirectoryEntryOutcome<AdminEntry>>(); }
json::Value whitelist_outcome_shape() { return json::shape_of<DirectoryEntryOutcome<WhitelistEntry>>(); }
json::Value directory_errors_shape() { return json::shape_of<DirectoryErrors>(); }
json::Value admins_list_shape() { return json::shape_of<AdminsList>(); }
json::Value whitelist_entries_shape() { return json::shape_of<std::vector<WhitelistEntry>>(); }
json::Value publish_report_shape() { return json::shape_of<PublishReport>(); }

// Since listed stays as it was, two manual servers with the same new manifest URL are both
// appended. The out vector must not be the storage behind manual, because growing it would
// invalidate the span being walked.
void filter_listings(std::span<const app::ServerListing> manual, std::string_view query,
                     const std::set<std::string>& listed, std::vector<app::ServerListing>& out) {
  for (const auto& server : manual)
    if (app::matches_query(query, server) && !listed.contains(server.manifest_url)) out.push_back(server);
}

void collect_new_listings(std::span<const app::ServerListing> manual, std::string_view query,
                          std::set<std::string>& listed, std::vector<app::ServerListing>& out) {
  // The query is tested first so that a server failing it does not claim its URL in listed. If two
  // servers share URL U and only the second matches, the second is still appended; inserting
  // before the test would drop both.
  for (const auto& server : manual)
    if (app::matches_query(query, server) && listed.insert(server.manifest_url).second) out.push_back(server);
}

}  // namespace tarnavel::directory
