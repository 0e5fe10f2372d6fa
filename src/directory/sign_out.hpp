// Sign-out: every cached directory session is revoked at its directory, one
// after the other, then the stored account session is deleted.
#pragma once

#include "app/credentials.hpp"
#include "app/endpoints.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarnavel::directory {

// Never fails: revocation outcomes are ignored, and the stored session is
// deleted whatever they were.
platform::runtime::Task<void> sign_out(::app::Endpoints endpoints, app::CredentialStoreRef store);

}  // namespace tarnavel::directory
