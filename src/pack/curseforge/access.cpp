/*
 * Builds what a catalogue request needs: an HTTP client, and for CurseForge the API address joined
 * with the key read from the credential store.
 */
#include "pack/curseforge/access.hpp"

#include "app/http_clients.hpp"
#include "app/session_store.hpp"

namespace tarnavel::pack {

platform::http::Client pack_client(const tarnavel::app::Endpoints& endpoints) {
  auto client = tarnavel::app::http_client_default(endpoints);
  // If the client cannot be built, a default-constructed one is returned, so callers get no error
  // at this point.
  return client ? std::move(*client) : platform::http::Client{};
}

platform::runtime::Task<platform::Result<curseforge::Api>> curseforge_api(tarnavel::app::Endpoints endpoints,
                                                                          app::Credentials credentials) {
  auto reading = app::read_credential_async(std::move(credentials), std::string(app::kCurseForgeKeyEntry));
  auto stored = co_await std::move(reading);
  // A desktop without a keyring has no key stored.
  if (!stored && app::credential_error_kind(stored.error()) == app::CredentialErrorKind::no_keyring)
    stored = std::optional<std::string>();
  // Any other store error ends here, which keeps a failed read distinct from a key that was never
  // stored.
  if (!stored) co_return std::unexpected(std::move(stored).error());
  // An absent entry, including the one substituted above, becomes the missing-key error here.
  auto key = curseforge::require_curseforge_key(std::move(*stored));
  if (!key) co_return std::unexpected(std::move(key).error());
  co_return curseforge::Api{endpoints.catalogues.curseforge_api, std::move(*key)};
}

}  // namespace tarnavel::pack
