// The program's command table: every subsystem's commands, assembled in the
// order the front end's command list fixes.
#pragma once

#include "app/dispatcher.hpp"
#include "app/endpoints.hpp"

#include <string_view>
#include <vector>

namespace tarnavel::commands {

// Builds the full table (56 commands) whose bodies talk to the given outside
// services.
app::CommandTable build_command_table(const tarnavel::app::Endpoints& endpoints);

// The table over the production endpoints, built on first use and kept for
// the life of the process.
const app::CommandTable& command_table();

// Every event the table's commands send to the page (progress, console lines,
// the game's exit), with its payload's shape.
std::vector<app::EventSpec> events();

}  // namespace tarnavel::commands
