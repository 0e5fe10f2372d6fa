// Registers the pack commands built so far (pack_open, pack_open_remote,
// pack_install_client, pack_scan_server).
#pragma once

#include "app/dispatcher.hpp"
#include "app/endpoints.hpp"

namespace tarnavel::pack {

void register_pack_commands(app::CommandTable& table, tarnavel::app::Endpoints endpoints);

}  // namespace tarnavel::pack
