#include "directory/sign_out.hpp"

#include "app/http_clients.hpp"
#include "app/session_store.hpp"
#include "directory/rest.hpp"
#include "directory/session.hpp"

namespace tarnavel::directory {

platform::runtime::Task<platform::Result<void>> sign_out(tarnavel::app::Endpoints endpoints,
                                                         app::Credentials credentials) {
  // The launcher stops using the session at once; a deletion that fails
  // gives it back, as the player is still signed in.
  std::optional<app::Session> was = app::held_session();
  app::hold_session(std::nullopt);
  // Drained first, so no call made from here on finds an old session, and an
  // exchange still running will not keep its token.
  auto sessions = DirectorySessionCache::instance().drain();
  if (!sessions.empty()) {
    auto built = tarnavel::app::http_client_default(endpoints);
    platform::http::Client client = built ? std::move(*built) : platform::http::Client();
    for (const auto& session : sessions) {
      auto request = session_revoke_request(session.directory, session.token);
      request.total_timeout = kRevokeLimit;
      auto sending = client.send(std::move(request));
      (void)co_await std::move(sending);
    }
  }
  auto deleting = app::delete_stored_session_async(std::move(credentials));
  auto deleted = co_await std::move(deleting);
  if (!deleted && was) app::hold_session_if_none(*was);
  co_return deleted;
}

}  // namespace tarnavel::directory
