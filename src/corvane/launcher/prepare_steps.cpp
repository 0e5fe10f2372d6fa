#include "corvane/launcher/prepare_steps.hpp"

#include <utility>

#include "corvane/launcher/connectivity.hpp"
#include "corvane/launcher/game_steps.hpp"
#include "corvane/launcher/java_runtime.hpp"

namespace corvane::launcher {

using platform::runtime::Task;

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

PrepareSteps default_prepare_steps(const app::Endpoints& endpoints, std::filesystem::path known_good_dir) {
  PrepareSteps s;
  const auto test = endpoints.test;
  const auto game = endpoints.game;
  s.network_reachable = [base = game.connectivity_check, test]() { return network_reachable(base, test); };
  s.build_client = [test](const LauncherConfig& config) { return engine_client(config, test); };
  s.ensure_java = [game, test](LauncherConfig config, game::MinecraftVersionJson json, platform::http::Client client,
                               LaunchSender sender) {
    JavaSources sources{game.runtime_index, game.adoptium};
    sources.downloader.hooks.test = test;
    sources.downloader.bytes_tick = kBytesTick;
    return ensure_java(std::move(config), std::move(json), std::move(client), progress_into(std::move(sender)),
                       std::move(sources));
  };
  add_game_file_steps(s, endpoints, GameStepHooks{.known_good_dir = std::move(known_good_dir)});
  return s;
}

}  // namespace corvane::launcher
