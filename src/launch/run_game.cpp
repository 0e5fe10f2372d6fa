/*
 * Carries one launch from its options to a running child process. run_game checks the game folder,
 * builds the Launcher from the options, awaits the preparation, then moves that Launcher into
 * start_prepared_game, which makes sure game data is loaded, builds the arguments and starts the
 * process. Engine errors stay CoreError until run_game turns them into platform errors through
 * launch_failed. The steps run strictly one after another, since each needs what the one before it
 * left behind.
 */
#include "launch/run_game.hpp"

#include <utility>

#include "corvane/game/platform.hpp"
#include "corvane/launcher/game_data_file.hpp"
#include "corvane/launcher/game_process.hpp"
#include "corvane/launcher/launch_command.hpp"
#include "corvane/launcher/options_config.hpp"
#include "corvane/launcher/prepare.hpp"
#include "launch/launch_failure.hpp"
#include "platform/fs/folder_lock.hpp"

namespace tarnavel::launch {

namespace launcher = corvane::launcher;
using corvane::error::core_fail;
using corvane::error::CoreError;
using corvane::error::CoreResult;

platform::runtime::Task<CoreResult<platform::process::Child>> start_prepared_game(launcher::Launcher l,
                                                                                  launcher::LaunchSender sender) {
  // Stays valid across the awaits below because the coroutine owns `l` by value and does not move
  // it.
  const launcher::LauncherConfig& config = l.config();
  const auto game_dir = launcher::instance_game_dir(config);
  // Data the Launcher already holds is used as is. After this block the optional is filled, which
  // the dereference below relies on.
  if (!l.game_data()) {
    auto load = launcher::load_game_data(game_dir);
    auto loaded = co_await std::move(load);
    if (!loaded) co_return core_fail(CoreError::GameDataNotReady{});
    l.game_data() = std::move(*loaded);
  }
  const launcher::GameData& data = *l.game_data();

  auto args = launcher::build_launch_arguments(config, data, corvane::game::host_platform());
  if (!args) co_return core_fail(CoreError::InvalidData{platform::error_string(args.error())});

  launcher::GameCommand cmd{launcher::java_executable_text(data.minecraft_java.path), args->final_list(), game_dir,
                            config.launch_auth.access_token};
  auto start = launcher::start_game(std::move(cmd), std::move(sender));
  auto child = co_await std::move(start);
  co_return child;
}

namespace {

// A failed launch: its text is the engine error's debug form, its kind the
// engine error's.
std::unexpected<platform::Error> launch_failed(const CoreError& e) {
  return platform::fail(
      platform::with_failure(platform::Error("failed to launch game: " + e.debug()), launch_failure(e)));
}

// The game directory must be an absolute path: an empty or relative one
// would be wherever the process happens to run.
platform::Result<void> check_game_dir(const app::args::GameLaunchOptions& options) {
  auto checked = platform::fs::require_absolute_folder(options.game_dir, "game folder");
  if (!checked) return platform::fail(checked.error().context("failed to launch game"));
  return {};
}

}  // namespace

platform::runtime::Task<platform::Result<platform::process::Child>> run_game(app::args::GameLaunchOptions options,
                                                                             launcher::LaunchSender sender,
                                                                             launcher::PrepareSteps steps) {
  // Checked first, so a bad folder ends the launch before anything is configured or downloaded.
  if (auto checked = check_game_dir(options); !checked) co_return platform::fail(checked.error());
  launcher::Launcher l(launcher::launcher_config_for(options));
  // Copied out now because `steps` is moved away in the call that follows.
  auto after_launch = steps.after_launch;
  // `sender` is not moved here, as the start further down still needs it.
  auto prepare = launcher::download_game(l, sender, std::move(steps));
  auto prepared = co_await std::move(prepare);
  // A failed preparation ends here, so after_launch does not run for it.
  if (!prepared) co_return launch_failed(prepared.error());
  auto start = start_prepared_game(std::move(l), std::move(sender));
  auto child = co_await std::move(start);
  // Kept whether or not the game started: the records are of the files.
  if (after_launch) {
    auto kept = after_launch();
    co_await std::move(kept);
  }
  // The result of the start is looked at only now, so that a failed one cannot skip after_launch.
  if (!child) co_return launch_failed(child.error());
  co_return std::move(*child);
}

}  // namespace tarnavel::launch
