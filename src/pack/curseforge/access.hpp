// What every command that talks to a catalogue builds first: the pack
// commands' HTTP client and, for CurseForge, the API base with the stored
// key.
#pragma once

#include "app/credentials_thread.hpp"
#include "app/endpoints.hpp"
#include "pack/curseforge/api.hpp"
#include "platform/http/client.hpp"

namespace tarnavel::pack {

// No time-out, no https-to-http redirect; a new one per call.
platform::http::Client pack_client(const tarnavel::app::Endpoints& endpoints);

// The key read from the store (on its own thread) before anything is sent:
// the store's error, or the missing-key error when there is no entry.
platform::runtime::Task<platform::Result<curseforge::Api>> curseforge_api(tarnavel::app::Endpoints endpoints,
                                                                          app::Credentials credentials);

}  // namespace tarnavel::pack
