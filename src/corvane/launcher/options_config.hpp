// The launch configuration of one Play: the game launch options turned into
// the engine's settings, with the fixed values every launch uses.
#pragma once

#include "app/args/game_launch_options.hpp"
#include "corvane/launcher/launcher_config.hpp"

namespace corvane::launcher {

// The options' directory as root, their version, player, memory ("{}M"),
// window, Java path and JVM text (split on white space); the loader kind and
// normalised loader version; the server-join arguments; 30-second requests,
// 10 downloads, 4 check jobs, verification on, everything else off or absent.
LauncherConfig launcher_config_for(const tarnavel::app::args::GameLaunchOptions& options);

}  // namespace corvane::launcher
