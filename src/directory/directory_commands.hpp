// The directory entries of the command table.
#pragma once

#include "app/dispatcher.hpp"
#include "app/endpoints.hpp"

namespace tarnavel::directory {

// Adds the twelve directory entries in table order, from list_servers to
// delete_session, talking to the services of `endpoints`.
void register_directory_commands(app::CommandTable& table, tarnavel::app::Endpoints endpoints);

}  // namespace tarnavel::directory
