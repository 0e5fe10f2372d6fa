#include "launch/launch_commands.hpp"

#include <utility>

#include "app/args/record_args.hpp"
#include "app/credentials.hpp"
#include "app/folders.hpp"
#include "app/game_folders.hpp"
#include "app/session_store.hpp"
#include "app/settings_file.hpp"
#include "corvane/launcher/prepare_steps.hpp"
#include "corvane/loader/factory.hpp"
#include "launch/launch_events.hpp"
#include "launch/run_game.hpp"
#include "app/failure_kinds.hpp"
#include "platform/fs/temp_name.hpp"
#include "platform/runtime/blocking.hpp"

namespace tarnavel::launch {

namespace launcher = corvane::launcher;
using app::args::GameLaunchOptions;

platform::runtime::Task<platform::Result<void>> launch_with_events(app::AppHandlePtr app, GameLaunchOptions options,
                                                                   launcher::PrepareSteps steps) {
  // One game per game folder: a second launch while the first is prepared
  // or its game runs starts nothing, nor one in a folder being deleted or
  // installed into. The claim is held until the game ends.
  auto claim = app::claim_game_folder(options.game_dir, app::ClaimKind::game);
  if (!claim) co_return platform::fail(app::claim_refused("failed to launch game", claim.error()));
  launcher::LaunchChannel channel(launcher::kLaunchChannelCapacity);
  launcher::LaunchSender sender = channel.sender();
  OutputForwarded forwarded(1);
  // Every event of this launch names its game folder.
  const std::string game_dir = options.game_dir;
  platform::runtime::spawn_detached(forward_launch_output(app, game_dir, channel, forwarded.sender()));

  auto run = run_game(std::move(options), std::move(sender), std::move(steps));
  auto child = co_await std::move(run);
  if (!child) co_return platform::fail(std::move(child).error());
  // The claim now names the game itself, so it holds for the game's life
  // even if this process ends first.
  claim->record_game(child->pid());
  platform::runtime::spawn_detached(watch_launch_exit(std::move(app), game_dir, std::move(*child), std::move(forwarded),
                                                      kOutputGrace, std::move(*claim)));
  co_return platform::Result<void>{};
}

platform::Result<std::optional<app::Session>> instance_session(const app::Credentials& credentials) {
  if (auto held = app::held_session()) return held;
  auto stored = app::load_session_blocking(credentials);
  // A desktop without a keyring has no stored session.
  if (!stored && app::credential_error_kind(stored.error()) == app::CredentialErrorKind::no_keyring)
    return std::optional<app::Session>();
  if (stored && *stored) app::hold_session_if_none(**stored);
  return stored;
}

InstanceSources default_instance_sources() {
  return InstanceSources{
      [] { return app::app_data_dir(); },
      [] { return instance_session(app::credentials()); },
      [] { return app::load_settings_file(); },
  };
}

platform::Result<GameLaunchOptions> instance_launch_options(const InstanceSources& sources, const std::string& slug) {
  auto base = TRY(sources.data_dir());
  std::optional<app::InstanceInfo> instance;
  for (auto& info : app::read_instances(base)) {
    if (info.slug == slug) {
      instance = std::move(info);
      break;
    }
  }
  if (!instance)
    return platform::fail(
        platform::with_failure(platform::Error("instance not found: " + slug), app::kinds::instance_gone(slug)));
  // What killed installs and writers left in the instance goes first, as a
  // reinstall sweeps it; whatever a running writer holds stays.
  platform::fs::remove_stale_temporaries_below(instance->game_dir);
  auto session = TRY(sources.session());
  if (!session)
    return platform::fail(platform::with_failure(platform::Error("no active session"), app::kinds::not_signed_in()));
  auto settings = TRY(sources.settings());

  GameLaunchOptions o;
  // The settings' game options, in the instance's own folder.
  static_cast<app::GameOptions&>(o) = settings;
  o.game_dir = instance->game_dir;
  o.version = instance->mc_version;
  o.loader_type = instance->loader;
  o.loader_version = instance->loader_version;
  o.username = session->username;
  o.uuid = session->uuid;
  o.access_token = session->access_token;
  return o;
}

namespace {

// The program's preparation steps with the loader installers of the
// endpoints' loader services.
// Each game folder's record of good files is kept in the data folder, so
// that a Play hashes only the files changed since the last one; the
// verified files every game folder shares are kept there too.
launcher::PrepareSteps prepare_steps(const tarnavel::app::Endpoints& endpoints) {
  auto data = app::app_data_dir();
  auto steps = launcher::default_prepare_steps(endpoints, data ? *data / "known-good" : std::filesystem::path(),
                                               data ? app::shared_store_dir(*data) : std::filesystem::path());
  steps.create_loader = corvane::loader::loader_factory(corvane::loader::loader_sources(endpoints));
  return steps;
}

platform::runtime::Task<app::Reply> answer(app::AppHandlePtr app, GameLaunchOptions options,
                                           launcher::PrepareSteps steps) {
  auto launch = launch_with_events(std::move(app), std::move(options), std::move(steps));
  auto done = co_await std::move(launch);
  if (!done) co_return std::unexpected(std::move(done).error());
  co_return app::Reply(std::string("null"));
}

platform::runtime::Task<app::Reply> launch_game_body(tarnavel::app::Endpoints endpoints, app::Invocation inv) {
  GameLaunchOptions options = inv.args.record<GameLaunchOptions>("options");
  auto run = answer(std::move(inv.app), std::move(options), prepare_steps(endpoints));
  auto reply = co_await std::move(run);
  co_return reply;
}

platform::runtime::Task<app::Reply> launch_instance_body(tarnavel::app::Endpoints endpoints, app::Invocation inv) {
  std::string slug = inv.args.text("slug");
  // The instance folder and the settings file are read (and the instance
  // swept) off the runtime's workers; the session is the one the launcher
  // holds, else it is asked of the credential store's own thread.
  auto read = [slug] { return instance_launch_options(default_instance_sources(), slug); };
  auto job = platform::runtime::run_blocking(std::move(read));
  auto options = co_await std::move(job);
  if (!options) co_return std::unexpected(std::move(options).error());
  auto run = answer(std::move(inv.app), std::move(*options), prepare_steps(endpoints));
  auto reply = co_await std::move(run);
  co_return reply;
}

}  // namespace

void register_launch_commands(app::CommandTable& table, const tarnavel::app::Endpoints& endpoints) {
  // Each command keeps its own copy of the addresses for the table's lifetime.
  table.add_task(
      "launch_game", {app::app_arg(), app::args::game_launch_options_arg("options")},
      [endpoints](app::Invocation inv) { return launch_game_body(endpoints, std::move(inv)); }, app::kAnswersNull);
  table.add_task(
      "launch_instance", {app::app_arg(), app::text_arg("slug")},
      [endpoints](app::Invocation inv) { return launch_instance_body(endpoints, std::move(inv)); }, app::kAnswersNull);
}

}  // namespace tarnavel::launch
