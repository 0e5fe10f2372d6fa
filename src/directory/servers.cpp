/*
 * Creates, updates and deletes a server's listing on the configured directories. Each command
 * builds a job that handles one directory, hands it with the directory URLs to
 * fan_out_directories, and turns the collected outcomes into one reply. Creation calls the
 * directory straight away, whereas update and deletion first look up the id this directory uses,
 * which differs from the caller's when the match is by manifest URL. Lookup and change run as
 * separate session calls.
 */
#include "directory/servers.hpp"

#include "directory/rest.hpp"
#include "directory/results.hpp"

namespace tarnavel::directory {

namespace http = platform::http;
using platform::Result;
using platform::runtime::Task;
using Listings = std::vector<app::ServerListing>;

Task<Result<std::string>> find_server_on_directory(http::Client client, std::string directory,
                                                   std::string account_token, std::string id,
                                                   std::optional<std::string> manifest_url) {
  DirectoryCallFn<Listings> list = [](http::Client c, std::string d, std::string token) {
    return directory_list_servers(c, d, std::optional<std::string>(std::move(token)), "");
  };
  auto listing = call_with_session<Listings>(client, directory, account_token, list);
  auto servers = co_await std::move(listing);
  // A listing that could not be fetched ends here with its own error, so the 404 text below means
  // the directory did answer but had no match.
  if (!servers) co_return std::unexpected(std::move(servers).error());
  // The whole list is searched by id before any manifest URL is compared. With listings (a, U) and
  // (b, V), asking for id b and URL U gives b, although the entry for U comes first; asking for id
  // x and URL U gives a.
  for (const auto& s : *servers)
    if (s.id == id) co_return s.id;
  if (manifest_url)
    for (const auto& s : *servers)
      if (s.manifest_url == *manifest_url) co_return s.id;
  co_return platform::fail(fmt::format("404 Not Found: {} not on {}", id, directory));
}

namespace {

// The lookup, then the call with the found id under the retry rule; a
// retry reuses the id.
template <class T>
using FoundIdCall =
    std::function<Task<Result<T>>(http::Client, std::string directory, std::string token, std::string found_id)>;

// What a job on a server found by its id or manifest carries to each
// directory.
template <class T>
struct FoundServerJob {
  tarnavel::app::Endpoints endpoints;
  std::string account_token;
  std::string id;
  std::optional<std::string> manifest_url;
  FoundIdCall<T> call;
};

// Takes the job by value so that its strings live in the coroutine frame across every suspension.
// Failures are returned as outcomes that keep the directory and index, so the collected result can
// still tell which directory they belong to.
template <class T>
Task<DirectoryOutcome<T>> run_on_found_server(FoundServerJob<T> job, std::string directory, std::size_t index) {
  auto client = tarnavel::app::http_client(job.endpoints);
  if (!client) co_return DirectoryOutcome<T>{directory, index, std::unexpected(std::move(client).error())};
  auto lookup = find_server_on_directory(*client, directory, job.account_token, job.id, job.manifest_url);
  auto found = co_await std::move(lookup);
  if (!found) co_return DirectoryOutcome<T>{directory, index, std::unexpected(std::move(found).error())};
  // Binds the found id into a call of the three-argument form that call_with_session expects. The
  // id is copied into the closure, so a second attempt with a new token can use it again.
  DirectoryCallFn<T> bound = [call = job.call, found_id = *found](http::Client c, std::string d, std::string token) {
    return call(c, d, token, found_id);
  };
  auto running = call_with_session<T>(*client, directory, job.account_token, bound);
  auto result = co_await std::move(running);
  // The directory is moved out only here, because the lookup and the call above each needed their
  // own copy.
  co_return DirectoryOutcome<T>{std::move(directory), index, std::move(result)};
}

template <class T>
DirectoryJob<T> job_on_found_server(tarnavel::app::Endpoints endpoints, std::string account_token, std::string id,
                                    std::optional<std::string> manifest_url, FoundIdCall<T> call) {
  FoundServerJob<T> job{std::move(endpoints), std::move(account_token), std::move(id), std::move(manifest_url),
                        std::move(call)};
  // This lambda is not itself a coroutine: it copies the job into run_on_found_server and returns
  // that task. Were it to use co_await, its captures would live in the function object rather than
  // the frame, and would be gone if that object died while the task was suspended.
  return [job = std::move(job)](std::string directory, std::size_t index) -> Task<DirectoryOutcome<T>> {
    return run_on_found_server<T>(job, std::move(directory), index);
  };
}

}  // namespace

DirectoryJob<app::ServerListing> create_server_job(tarnavel::app::Endpoints endpoints, std::string account_token,
                                                   app::args::NewServer server) {
  // The new server is captured by value and passed on as a copy, since the same function serves
  // each directory and may run again after a refused session.
  DirectoryCallFn<app::ServerListing> call = [server](http::Client c, std::string d, std::string token) {
    return directory_create_server(c, d, token, server);
  };
  return [=](std::string directory, std::size_t index) {
    return with_directory_session<app::ServerListing>(endpoints, std::move(directory), index, account_token, call);
  };
}

namespace {

// Shared by creation and update, whose replies have the same form: one listing plus the error
// texts. The fallback is the command's own wording, passed on to value_answer.
app::Reply outcome_answer(Collected<app::ServerListing> collected, std::string_view fallback) {
  return value_answer(std::move(collected), fallback, [](app::ServerListing data, std::vector<std::string> errors) {
    return app::Reply(serialize_server_outcome({std::move(data), std::move(errors)}));
  });
}

}  // namespace

Task<app::Reply> create_server(tarnavel::app::Endpoints endpoints, std::string hint, std::string account_token,
                               app::args::NewServer server) {
  auto directories = configured_directory_urls(hint, endpoints);
  auto fan_out = fan_out_directories<app::ServerListing>(
      std::move(directories), create_server_job(endpoints, std::move(account_token), std::move(server)));
  auto collected = co_await std::move(fan_out);
  co_return outcome_answer(std::move(collected), "no directory accepted the server");
}

Task<app::Reply> update_server(tarnavel::app::Endpoints endpoints, std::string hint, std::string account_token,
                               std::string id, std::optional<std::string> manifest_url, platform::json::Object fields) {
  // The changed fields are held by the closure, so each directory receives the same set; only the
  // token and the found id vary between calls.
  FoundIdCall<app::ServerListing> call = [fields](http::Client c, std::string d, std::string token, std::string found) {
    return directory_update_server(c, d, token, found, fields);
  };
  auto directories = configured_directory_urls(hint, endpoints);
  auto fan_out = fan_out_directories<app::ServerListing>(
      std::move(directories), job_on_found_server<app::ServerListing>(endpoints, std::move(account_token),
                                                                      std::move(id), std::move(manifest_url), call));
  auto collected = co_await std::move(fan_out);
  co_return outcome_answer(std::move(collected), "server not found on any directory");
}

Task<app::Reply> delete_server(tarnavel::app::Endpoints endpoints, std::string hint, std::string account_token,
                               std::string id, std::optional<std::string> manifest_url) {
  FoundIdCall<void> call = [](http::Client c, std::string d, std::string token, std::string found) {
    return directory_delete_server(c, d, token, found);
  };
  auto directories = configured_directory_urls(hint, endpoints);
  auto fan_out = fan_out_directories<void>(
      std::move(directories),
      job_on_found_server<void>(endpoints, std::move(account_token), std::move(id), std::move(manifest_url), call));
  auto collected = co_await std::move(fan_out);
  // A deletion yields no listing, hence the void outcomes and a reply built from the errors alone.
  co_return errors_answer(std::move(collected));
}

}  // namespace tarnavel::directory
