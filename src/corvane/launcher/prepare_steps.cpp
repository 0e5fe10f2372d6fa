#include "corvane/launcher/prepare_steps.hpp"

#include <utility>

#include "corvane/game/platform.hpp"
#include "corvane/launcher/classpath.hpp"
#include "corvane/launcher/connectivity.hpp"
#include "corvane/launcher/game_files.hpp"
#include "corvane/launcher/java_runtime.hpp"
#include "corvane/launcher/version_files.hpp"

namespace corvane::launcher {

namespace {

using error::CoreResult;
using platform::runtime::Task;

// A progress sender whose events are passed on to the launch channel by a
// task that ends when the last copy of the sender is gone.
net::ProgressSender progress_into(LaunchSender sender) {
  net::ProgressChannel channel(kLaunchChannelCapacity);
  auto progress = channel.sender();
  platform::runtime::spawn_detached([](net::ProgressChannel channel, LaunchSender sender) -> Task<void> {
    while (auto event = co_await channel.receive()) {
      auto forwarded = std::visit([](auto e) { return LaunchEvent{std::move(e)}; }, std::move(*event));
      co_await sender.send(std::move(forwarded));
    }
  }(channel, std::move(sender)));
  return progress;
}

FetchSettings settings_for(const LauncherConfig& config, const platform::http::TestNetwork& test) {
  auto settings = fetch_settings(config);
  settings.downloader.hooks.test = test;
  return settings;
}

}  // namespace

PrepareSteps default_prepare_steps(const app::Endpoints& endpoints) {
  PrepareSteps s;
  const auto test = endpoints.test;
  const auto game = endpoints.game;
  s.network_reachable = [base = game.connectivity_check, test]() { return network_reachable(base, test); };
  s.build_client = [test](const LauncherConfig& config) { return engine_client(config, test); };
  s.fetch_version = [manifest = game.version_manifest](LauncherConfig config, platform::http::Client client) {
    return fetch_version_document(std::move(client), config.version, VersionSource{manifest});
  };
  s.collect_files = [assets = game.resources](LauncherConfig config, game::MinecraftVersionJson json,
                                              platform::http::Client client, LaunchSender) {
    return collect_game_files(std::move(config), std::move(json), game::host_platform(), std::move(client),
                              GameFileSources{assets});
  };
  s.ensure_java = [game, test](LauncherConfig config, game::MinecraftVersionJson json, platform::http::Client client,
                               LaunchSender sender) {
    JavaSources sources{game.runtime_index, game.adoptium};
    sources.downloader.hooks.test = test;
    return ensure_java(std::move(config), std::move(json), std::move(client), progress_into(std::move(sender)),
                       std::move(sources));
  };
  s.fetch_files = [test](LauncherConfig config, Files files, platform::http::Client,
                         LaunchSender sender) -> Task<CoreResult<void>> {
    auto fetched = co_await fetch_items(std::move(files), settings_for(config, test), progress_into(std::move(sender)));
    if (!fetched) co_return error::core_fail(std::move(fetched).error());
    co_return CoreResult<void>{};
  };
  s.create_loader = [](LoaderType type) { return create_loader(type); };
  s.verify_files = [test](LauncherConfig config, Files files, LaunchSender sender) {
    return verify_and_repair(std::move(files), settings_for(config, test), progress_into(std::move(sender)));
  };
  s.unpack_natives = [](LauncherConfig config, game::MinecraftVersionJson json,
                        Files files) -> Task<CoreResult<void>> {
    auto unpacked = co_await extract_natives(std::move(files), effective_natives_dir(config, json));
    if (!unpacked) co_return error::core_fail(std::move(unpacked).error());
    co_return CoreResult<void>{};
  };
  s.copy_legacy_resources = [](LauncherConfig config, game::MinecraftVersionJson json, Files) {
    return copy_legacy_resources(config.root, instance_game_dir(config), json.assets);
  };
  return s;
}

}  // namespace corvane::launcher
