// The credential store on the desktop's Secret Service: one item per entry,
// found by the attributes service = "com.selvo.tarnavel" and entry = the
// entry name, stored in the default collection.
#pragma once

#include "app/credentials.hpp"

#include <memory>

namespace tarnavel::app {

std::unique_ptr<CredentialStore> make_secret_service_store();

// Makes the Secret Service store the process-wide one (credential_store()).
void install_secret_service_store();

}  // namespace tarnavel::app
