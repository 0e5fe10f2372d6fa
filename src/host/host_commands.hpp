// The host commands of the command table: the manifest reads, the server
// status ping and the file host's administration commands.
#pragma once

#include "app/dispatcher.hpp"
#include "app/endpoints.hpp"

namespace tarnavel::host {

// Adds the ten host commands in table order. The commands that carry the
// account token run the registered-host guard of the configured directories.
void register_host_commands(app::CommandTable& table, const tarnavel::app::Endpoints& endpoints);

}  // namespace tarnavel::host
