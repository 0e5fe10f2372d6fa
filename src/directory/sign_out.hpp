// Sign-out: every cached directory session is revoked at its directory, one
// after the other, then the stored account session is deleted.
#pragma once

#include "app/credentials_thread.hpp"
#include "app/endpoints.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarnavel::directory {

// Never fails: revocation outcomes are ignored, and the stored session is
// deleted whatever they were (by the store's thread: a store that has not
// answered by its deadline deletes it when it does).
platform::runtime::Task<void> sign_out(tarnavel::app::Endpoints endpoints, app::Credentials credentials);

}  // namespace tarnavel::directory
