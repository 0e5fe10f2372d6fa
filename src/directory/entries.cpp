/*
 * Reads a server's admins or whitelist from one directory and sends changes to all the configured
 * ones. Both paths wrap a REST function in a call that receives its client, directory and token as
 * arguments, so the session helpers can supply them. A read checks its directory and returns that
 * directory's single result. A change goes through fan_out_directories, and the collected outcomes
 * are then shaped into one reply.
 */
#include "directory/entries.hpp"

#include "app/http_clients.hpp"
#include "directory/fan_out.hpp"
#include "directory/rest.hpp"
#include "directory/results.hpp"

namespace tarnavel::directory {

namespace http = platform::http;
using platform::Result;
using platform::runtime::Task;

namespace {

template <class T>
app::Reply read_answer(const Result<T>& result) {
  // The failure is rebuilt from error_string, so the causes become part of the one message the
  // caller receives.
  if (!result) return std::unexpected(platform::Error(platform::error_string(result.error())));
  // The branch is chosen at compile time, since each serializer accepts only its own type. A new T
  // would fall into the whitelist branch.
  if constexpr (std::is_same_v<T, AdminsList>)
    return serialize_admins_list(*result);
  else
    return serialize_whitelist_entries(*result);
}

template <class T>
Task<app::Reply> read_one(tarnavel::app::Endpoints endpoints, std::string directory_url, std::string account_token,
                          DirectoryCallFn<T> call) {
  // The name is checked before a client is built or the token is used, so the account token is not
  // sent to a directory outside the settings. The resolved, normalised URL is used from here on.
  auto directory = resolve_configured_directory(directory_url, endpoints);
  if (!directory) co_return std::unexpected(std::move(directory).error());
  // No whole-request limit here: the directory may take as long as it needs.
  auto built = tarnavel::app::http_client_default(endpoints);
  http::Client client = built ? std::move(*built) : http::Client();
  auto running = call_with_session<T>(client, *directory, std::move(account_token), std::move(call));
  auto result = co_await std::move(running);
  co_return read_answer(result);
}

template <class Entry>
Task<app::Reply> add_member(tarnavel::app::Endpoints endpoints, std::string hint, std::string account_token,
                            DirectoryCallFn<Entry> call) {
  // The job runs once per directory, so it passes on copies of the token and the call and moves
  // only the directory, which belongs to that one run.
  DirectoryJob<Entry> job = [endpoints, account_token, call](std::string directory, std::size_t index) {
    return with_directory_session<Entry>(endpoints, std::move(directory), index, account_token, call);
  };
  auto fan_out = fan_out_directories<Entry>(configured_directory_urls(hint, endpoints), job);
  auto collected = co_await std::move(fan_out);
  // One stored entry is enough for success. If the first directory fails as not found, the second
  // adds the entry and the third fails in another way, the reply holds the second's entry and one
  // error text.
  co_return value_answer(
      std::move(collected), "server not found on any directory", [](Entry data, std::vector<std::string> errors) {
        return app::Reply(
            serialize_directory_entry_outcome(DirectoryEntryOutcome<Entry>{std::move(data), std::move(errors)}));
      });
}

}  // namespace

// list_entries and add_entry hand on the task of the read or the fan-out:
// it owns every input (the lambdas copy theirs), so no frame of their own is
// needed around it.
Task<app::Reply> list_entries(EntryList list, tarnavel::app::Endpoints endpoints, std::string directory_url,
                              std::string account_token, std::string server_id) {
  if (list == EntryList::admins) {
    // server_id is captured by value because the call may run after this function has returned.
    DirectoryCallFn<AdminsList> call = [server_id](http::Client c, std::string d, std::string token) {
      return directory_list_admins(c, d, token, server_id);
    };
    return read_one<AdminsList>(std::move(endpoints), std::move(directory_url), std::move(account_token), call);
  }
  DirectoryCallFn<std::vector<WhitelistEntry>> call = [server_id](http::Client c, std::string d, std::string token) {
    return directory_list_whitelist(c, d, token, server_id);
  };
  return read_one<std::vector<WhitelistEntry>>(std::move(endpoints), std::move(directory_url), std::move(account_token),
                                               call);
}

Task<app::Reply> add_entry(EntryList list, tarnavel::app::Endpoints endpoints, std::string hint,
                           std::string account_token, std::string server_id, std::string username) {
  if (list == EntryList::admins) {
    // The two branches cannot share a call: the entry type is a template argument of the fan-out
    // and decides how the outcome is serialised.
    DirectoryCallFn<AdminEntry> call = [server_id, username](http::Client c, std::string d, std::string token) {
      return directory_add_admin(c, d, token, server_id, username);
    };
    return add_member<AdminEntry>(std::move(endpoints), std::move(hint), std::move(account_token), call);
  }
  DirectoryCallFn<WhitelistEntry> call = [server_id, username](http::Client c, std::string d, std::string token) {
    return directory_add_whitelist(c, d, token, server_id, username);
  };
  return add_member<WhitelistEntry>(std::move(endpoints), std::move(hint), std::move(account_token), call);
}

Task<app::Reply> remove_entry(EntryList list, tarnavel::app::Endpoints endpoints, std::string hint,
                              std::string account_token, std::string server_id, std::string uuid) {
  // A removal yields no value, so one call type fits both lists and the list is chosen inside the
  // lambda.
  DirectoryCallFn<void> call = [list, server_id, uuid](http::Client c, std::string d, std::string token) {
    return list == EntryList::admins ? directory_remove_admin(c, d, token, server_id, uuid)
                                     : directory_remove_whitelist(c, d, token, server_id, uuid);
  };
  DirectoryJob<void> job = [endpoints, account_token, call](std::string directory, std::size_t index) {
    return with_directory_session<void>(endpoints, std::move(directory), index, account_token, call);
  };
  auto fan_out = fan_out_directories<void>(configured_directory_urls(hint, endpoints), job);
  auto collected = co_await std::move(fan_out);
  // Failures are reported inside a successful reply. A directory whose failure reads as not found
  // adds no error, so removing an entry it does not know is not reported.
  co_return errors_answer(std::move(collected));
}

}  // namespace tarnavel::directory
