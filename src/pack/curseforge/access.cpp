#include "pack/curseforge/access.hpp"

#include "app/http_clients.hpp"
#include "app/session_store.hpp"

namespace tarnavel::pack {

platform::http::Client pack_client(const ::app::Endpoints& endpoints) {
  auto client = ::app::http_client_default(endpoints);
  return client ? std::move(*client) : platform::http::Client{};
}

platform::Result<curseforge::Api> curseforge_api(const ::app::Endpoints& endpoints, app::CredentialStore& store) {
  auto stored = TRY(app::read_credential(store, app::kCurseForgeKeyEntry));
  auto key = TRY(curseforge::require_curseforge_key(std::move(stored)));
  return curseforge::Api{endpoints.catalogues.curseforge_api, std::move(key)};
}

}  // namespace tarnavel::pack
