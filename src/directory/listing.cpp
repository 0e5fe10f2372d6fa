/*
 * Lists servers by asking all configured directories at once and merging their answers in
 * configured order. Each directory's guarded task leaves its outcome in a slot; list_servers walks
 * the slots, drops repeated manifest URLs and brings in the manual servers last. When at least one
 * directory answers, an unfiltered result also updates the servers cache; when none does, the
 * cache stands in. Failures are joined into the answer's error field instead of failing the
 * command.
 */
#include "directory/listing.hpp"

#include "app/settings_file.hpp"
#include "directory/config.hpp"
#include "directory/rest.hpp"
#include "directory/servers_cache.hpp"
#include "platform/runtime/task_set.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace tarnavel::directory {

namespace http = platform::http;
using platform::Result;
using platform::runtime::Task;
using Listings = std::vector<app::ServerListing>;

Task<ListingOutcome> list_directory_servers(std::string directory, std::size_t index, std::string query,
                                            std::optional<std::string> account_token, http::Client client) {
  if (!account_token) {
    auto listing = directory_list_servers(client, directory, std::nullopt, query);
    auto result = co_await std::move(listing);
    co_return ListingOutcome{std::move(directory), index, std::move(result)};
  }
  // The token is a parameter, so with_session_retry decides which one is sent. The other inputs
  // are captured as copies, which leaves directory intact for the outcome below.
  SessionCall<Listings> call = [client, directory, query](std::string token) {
    return directory_list_servers(client, directory, std::optional<std::string>(std::move(token)), query);
  };
  auto running = with_session_retry<Listings>(client, directory, *account_token, std::move(call));
  auto result = co_await std::move(running);
  co_return ListingOutcome{std::move(directory), index, std::move(result)};
}

namespace {

using Slot = std::optional<ListingOutcome>;

// A task that ends abnormally leaves its slot empty instead of failing the
// set, which would cancel the other directories.
Task<Result<Slot>> guarded(std::string directory, std::size_t index, std::string query,
                           std::optional<std::string> account_token, tarnavel::app::Endpoints endpoints) {
  auto client = tarnavel::app::http_client_with_timeout(endpoints, kListingLimit);
  // A client that cannot be built counts as this directory's failure and is reported under its
  // name, unlike an abnormal end, which leaves the slot empty.
  if (!client) co_return Slot(ListingOutcome{std::move(directory), index, std::unexpected(std::move(client).error())});
  try {
    auto task = list_directory_servers(std::move(directory), index, std::move(query), std::move(account_token),
                                       std::move(*client));
    auto outcome = co_await std::move(task);
    co_return Slot(std::move(outcome));
  } catch (...) {
    co_return Slot();
  }
}

std::string join_errors(const std::vector<std::string>& errors) { return fmt::format("{}", fmt::join(errors, " | ")); }

// When nothing failed, the merged list replaces the cache, so servers no longer listed disappear.
// Otherwise cached entries not seen this time are kept in front: a cache of A and B with B and C
// seen is saved as A, B, C, with B in its new form.
void update_cache(const tarnavel::app::Endpoints& endpoints, const Listings& merged, const std::set<std::string>& seen,
                  bool some_failed) {
  if (!some_failed) {
    (void)save_servers_cache(merged);
    return;
  }
  auto cached = load_servers_cache(endpoints);
  Listings kept;
  if (cached)
    for (auto& entry : *cached)
      if (!seen.contains(entry.manifest_url)) kept.push_back(std::move(entry));
  kept.insert(kept.end(), merged.begin(), merged.end());
  (void)save_servers_cache(kept);
}

}  // namespace

Task<ServerListResult> list_servers(tarnavel::app::Endpoints endpoints, std::string hint,
                                    std::optional<std::string> account_token, std::string query) {
  // The normalised form is for matching here; the directories receive the query as it was given.
  const std::string filter = app::normalize_query(query);
  auto settings = app::load_settings_file(endpoints);
  const Listings manual = settings ? settings->manual_servers : Listings{};
  const auto directories = configured_directory_urls(hint, endpoints);

  // Starts as one empty slot per directory, so if the join fails the loop below skips them all and
  // the cache path runs.
  std::vector<Slot> slots(directories.size());
  {
    platform::runtime::TaskSet<Slot> tasks;
    for (std::size_t i = 0; i < directories.size(); ++i)
      tasks.spawn(guarded(directories[i], i, query, account_token, endpoints));
    auto joining = tasks.join();
    auto joined = co_await std::move(joining);
    if (joined) slots = std::move(*joined);
  }

  ServerListResult answer;
  std::vector<std::string> errors;
  std::set<std::string> seen;
  // Set by any successful answer, even an empty list, so a directory with no matches does not
  // bring back cached servers.
  bool answered = false;
  for (auto& slot : slots) {
    if (!slot) continue;
    if (!slot->result) {
      errors.push_back(slot->directory + ": " + platform::error_string(slot->result.error()));
      continue;
    }
    answered = true;
    const bool secure = slot->directory.starts_with("https://");
    for (auto& listing : *slot->result) {
      // Owner and admin flags are believed only from an https directory. They are cleared before
      // the listing is merged or cached, where the file host check later reads is_owner.
      if (!secure) listing.is_owner = listing.is_admin = false;
      if (!app::matches_query(filter, listing)) continue;
      // The first directory in configured order wins: if the first two both list one manifest URL,
      // the first one's listing and source_directory are kept.
      if (!seen.insert(listing.manifest_url).second) continue;
      listing.source_directory = slot->directory;
      answer.servers.push_back(std::move(listing));
    }
  }

  if (answered) {
    // A filtered answer is only part of the list and must not overwrite the cache. The update
    // comes before the manual servers are brought in, so they are not saved as directory listings.
    if (filter.empty()) update_cache(endpoints, answer.servers, seen, !errors.empty());
    filter_listings(manual, filter, seen, answer.servers);
    if (!errors.empty()) answer.error = join_errors(errors);
    co_return answer;
  }

  auto cached = load_servers_cache(endpoints);
  if (cached)
    for (auto& entry : *cached)
      if (app::matches_query(filter, entry)) {
        // Recorded so that the manual servers below are collected against the URLs already taken
        // from the cache.
        seen.insert(entry.manifest_url);
        answer.servers.push_back(std::move(entry));
      }
  collect_new_listings(manual, filter, seen, answer.servers);
  answer.from_cache = true;
  // Set without a check: with no directories configured this path also runs, and the joined text
  // is then empty.
  answer.error = join_errors(errors);
  co_return answer;
}

}  // namespace tarnavel::directory
