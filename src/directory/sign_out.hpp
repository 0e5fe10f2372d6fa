// Sign-out: every cached directory session is revoked at its directory, one
// after the other, then the stored account session is deleted.
#pragma once

#include "app/credentials_thread.hpp"
#include "app/endpoints.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarnavel::directory {

// Revocation outcomes are ignored; the stored session is deleted whatever
// they were, on the store's thread, waited for however long the store takes.
// Succeeds once the stored session is gone; a deletion that failed answers
// its failure and the launcher keeps holding the session.
platform::runtime::Task<platform::Result<void>> sign_out(tarnavel::app::Endpoints endpoints,
                                                         app::Credentials credentials);

}  // namespace tarnavel::directory
