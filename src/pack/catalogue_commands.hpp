// Registers the catalogue commands (pack_search, pack_versions).
#pragma once

#include "app/dispatcher.hpp"
#include "app/endpoints.hpp"

namespace tarnavel::pack {

void register_catalogue_commands(app::CommandTable& table, tarnavel::app::Endpoints endpoints);

}  // namespace tarnavel::pack
