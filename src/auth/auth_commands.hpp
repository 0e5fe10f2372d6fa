// The sign-in commands: start_device_login, poll_token and refresh.
#pragma once

#include "app/dispatcher.hpp"
#include "app/endpoints.hpp"

namespace tarnavel::auth {

// Adds the three commands, talking to the services of `endpoints`; the
// poll's waits end early when the window gains focus.
void register_auth_commands(app::CommandTable& table, tarnavel::app::Endpoints endpoints);

}  // namespace tarnavel::auth
