// The body of every launch: the launch options turned into the engine's
// configuration, the prepared game data, the argument list, and the started
// Java process with its output on the launch channel.
#pragma once

#include "app/args/game_launch_options.hpp"
#include "corvane/error/core_error.hpp"
#include "corvane/launcher/launch_event.hpp"
#include "corvane/launcher/launcher_config.hpp"
#include "corvane/launcher/prepare.hpp"
#include "platform/error/error.hpp"
#include "platform/process/child.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarnavel::launch {

// Everything after the preparation: the launcher's game data (read from the
// game directory when it holds none; GameDataNotReady when that fails), the
// arguments and class path, the reported command line, the process.
platform::runtime::Task<corvane::error::CoreResult<platform::process::Child>> start_prepared_game(
    corvane::launcher::Launcher launcher, corvane::launcher::LaunchSender sender);

// One launch with the version prepared first through `steps` (online, or
// offline from the game directory's game data), then started. The error
// reads "failed to launch game: " and the engine error's debug form.
platform::runtime::Task<platform::Result<platform::process::Child>> run_game(app::args::GameLaunchOptions options,
                                                                             corvane::launcher::LaunchSender sender,
                                                                             corvane::launcher::PrepareSteps steps);

}  // namespace tarnavel::launch
