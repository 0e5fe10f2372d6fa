// The two commands that start the game, launch_game and launch_instance, and
// the launch body they share.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/credentials_thread.hpp"
#include "app/args/game_launch_options.hpp"
#include "app/dispatcher.hpp"
#include "app/endpoints.hpp"
#include "app/instances.hpp"
#include "app/session.hpp"
#include "app/settings.hpp"
#include "corvane/launcher/prepare.hpp"
#include "platform/error/error.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarnavel::launch {

// Opens the launch channel and its forwarder, prepares the version through
// `steps` (or, offline, uses the game directory as prepared), runs the launch
// and, once the game runs, watches its exit. Success means the game process
// has started.
platform::runtime::Task<platform::Result<void>> launch_with_events(app::AppHandlePtr app,
                                                                   app::args::GameLaunchOptions options,
                                                                   corvane::launcher::PrepareSteps steps);

// The session a pack's Play uses: the one the launcher holds (read at start
// or given at sign-in), else the one `credentials` holds, which is then held;
// none when neither has one (a desktop without a keyring stores none).
platform::Result<std::optional<app::Session>> instance_session(const app::Credentials& credentials);

// Where launch_instance reads its inputs from; the defaults are the
// application's data folder, the session above and the settings file.
struct InstanceSources {
  std::function<platform::Result<std::filesystem::path>()> data_dir;
  std::function<platform::Result<std::optional<app::Session>>()> session;
  std::function<platform::Result<app::Settings>()> settings;
};
InstanceSources default_instance_sources();

// The options of an installed instance: its own game directory, version and
// loader, the stored player, the settings' memory, window, Java and JVM
// text, and no server. Failures in this order: the data folder, "instance not
// found: <slug>", the session (or "no active session"), the settings. Once
// the instance is found, the leftovers of killed writers in its folder are
// swept (what a running writer holds stays).
platform::Result<app::args::GameLaunchOptions> instance_launch_options(const InstanceSources& sources,
                                                                       const std::string& slug);

// Puts launch_game and launch_instance into the command table; their
// preparation talks to the game hosts of `endpoints`.
void register_launch_commands(app::CommandTable& table, const tarnavel::app::Endpoints& endpoints);

}  // namespace tarnavel::launch
