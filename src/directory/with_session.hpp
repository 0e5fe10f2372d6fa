// The body of one directory's task in a change sent to every directory: its
// own client, the directory session, the call, and the one retry after an
// expired session.
#pragma once

#include "app/endpoints.hpp"
#include "app/http_clients.hpp"
#include "directory/session.hpp"

#include <cstddef>
#include <functional>
#include <string>

namespace tarnavel::directory {

// One directory's outcome, kept with its position in the configured list.
template <class T>
struct DirectoryOutcome {
  std::string directory;
  std::size_t index = 0;
  platform::Result<T> result;
};

// A directory call given the task's client, the directory and a session token.
template <class T>
using DirectoryCallFn = std::function<platform::runtime::Task<platform::Result<T>>(
    platform::http::Client client, std::string directory, std::string session_token)>;

// The call under the retry rule, on a client the caller built.
template <class T>
platform::runtime::Task<platform::Result<T>> call_with_session(platform::http::Client client, std::string directory,
                                                               std::string account_token, DirectoryCallFn<T> call) {
  SessionCall<T> bound = [client, directory, call](std::string token) { return call(client, directory, token); };
  auto running = with_session_retry<T>(client, directory, account_token, std::move(bound));
  auto result = co_await std::move(running);
  co_return result;
}

// Never fails as a whole: every failure is the outcome's error, a client
// that cannot be built among them.
template <class T>
platform::runtime::Task<DirectoryOutcome<T>> with_directory_session(tarnavel::app::Endpoints endpoints,
                                                                    std::string directory, std::size_t index,
                                                                    std::string account_token,
                                                                    DirectoryCallFn<T> call) {
  auto client = tarnavel::app::http_client(endpoints);
  if (!client) co_return DirectoryOutcome<T>{directory, index, std::unexpected(std::move(client).error())};
  auto running = call_with_session<T>(*client, directory, std::move(account_token), std::move(call));
  auto result = co_await std::move(running);
  co_return DirectoryOutcome<T>{std::move(directory), index, std::move(result)};
}

}  // namespace tarnavel::directory
