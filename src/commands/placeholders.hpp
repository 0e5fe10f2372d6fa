// Entries of the subsystems whose command bodies are not built yet: full
// argument declarations, bodies that answer "not implemented yet: <name>".
// Each function is replaced by the subsystem's own registration once it exists.
#pragma once

#include "app/dispatcher.hpp"

namespace tarnavel::commands {

// Adds an entry that decodes its arguments and then answers not_implemented.
void add_placeholder(app::CommandTable& table, std::string name, app::RunMode mode,
                     std::vector<app::ArgSpec> args);

}  // namespace tarnavel::commands
