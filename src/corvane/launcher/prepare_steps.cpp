/*
 * Builds the steps that download_game runs, binding endpoints, test network and store folder into
 * function objects, and carries a step's progress messages into the launch channel while the step
 * works. Both Java steps follow one path: open the store, start a Forwarding on the current
 * strand, run the work with its sender, then await finish before handing back the result.
 */
#include "corvane/launcher/prepare_steps.hpp"

#include <utility>

#include "corvane/launcher/connectivity.hpp"
#include "corvane/launcher/game_steps.hpp"
#include "corvane/launcher/java_runtime.hpp"
#include "corvane/net/store_hooks.hpp"

namespace corvane::launcher {

using platform::runtime::Task;

Task<void> pass_progress_on(net::ProgressChannel from, LaunchSender to) {
  for (;;) {
    auto message = co_await from.receive();
    if (!message) break;
    // Takes the messages already queued without waiting; an empty try_receive ends only this
    // batch, and the outer receive then waits for more or ends the loop.
    for (; message; message = from.try_receive()) {
      LaunchEvent event = std::visit([](auto m) { return LaunchEvent{std::move(m)}; }, std::move(*message));
      // Progress messages are small: a copy spares setting up a wait
      // whenever the launch channel has room.
      if (to.try_send(event)) continue;
      // When try_send fails, this message is awaited before the next is taken, which keeps the
      // messages in order.
      co_await to.send(std::move(event));
    }
  }
}

namespace {

Task<void> forward(net::ProgressChannel from, LaunchSender to, platform::runtime::Channel<bool> done) {
  auto passing = pass_progress_on(std::move(from), std::move(to));
  co_await std::move(passing);
  // The channel is made with room for one value, so this need not wait for finish to be called.
  done.try_send(true);
}

Task<void> wait_done(platform::runtime::Channel<bool> done) {
  auto finished = co_await done.receive();
  (void)finished;
}

}  // namespace

Forwarding::Forwarding(LaunchSender to, boost::asio::strand<boost::asio::io_context::executor_type> strand)
    : channel_(kPassMessages), done_(1) {
  // The coroutine holds its own channel handles, not a reference to this object; being detached,
  // it reports its end only through done_.
  boost::asio::co_spawn(std::move(strand), forward(channel_, std::move(to), done_), boost::asio::detached);
}

// Not a coroutine: the channel closes at the call itself, and the returned task only waits.
// Closing is what ends the loop in pass_progress_on, and the single value sent to done_ allows one
// finish per Forwarding.
Task<void> Forwarding::finish() const {
  channel_.close();
  return wait_done(done_);
}

namespace {

// The Java runtime, its files taken from the shared store where it holds
// them.
Task<error::CoreResult<game::JavaInfo>> java_step(LauncherConfig config, game::MinecraftVersionJson json,
                                                  platform::http::Client client, LaunchSender sender,
                                                  JavaSources sources, std::filesystem::path store_dir) {
  auto opening = net::open_store(std::move(store_dir));
  sources.downloader.store = co_await std::move(opening);
  Forwarding forwarding(std::move(sender), co_await platform::runtime::current_strand());
  auto ensure = ensure_java(std::move(config), std::move(json), std::move(client), forwarding.sender(),
                            std::move(sources));
  auto java = co_await std::move(ensure);
  // Awaited even when java holds an error, so progress still queued is passed on before the caller
  // sends its next event.
  co_await forwarding.finish();
  co_return java;
}

// Where a kept runtime is mended from: the store's folder, and whether its
// index may be asked when the home kept no record of it.
struct MendFrom {
  std::filesystem::path store_dir;
  // download_game passes false when offline and true when it reuses a preparation online.
  bool may_fetch = false;
};

// The kept runtime's files put back in their published modes, the store's
// file first where it holds one.
Task<error::CoreResult<void>> mend_java_step(LauncherConfig config, game::MinecraftVersionJson json,
                                             game::JavaInfo java, platform::http::Client client, LaunchSender sender,
                                             JavaSources sources, MendFrom from) {
  const bool may_fetch = from.may_fetch;
  auto opening = net::open_store(std::move(from.store_dir));
  sources.downloader.store = co_await std::move(opening);
  Forwarding forwarding(std::move(sender), co_await platform::runtime::current_strand());
  auto mending = mend_java_modes(std::move(config), std::move(json), std::move(java.path), std::move(client),
                                 forwarding.sender(), std::move(sources), may_fetch);
  auto mended = co_await std::move(mending);
  co_await forwarding.finish();
  co_return mended;
}

}  // namespace

PrepareSteps default_prepare_steps(const tarnavel::app::Endpoints& endpoints, std::filesystem::path known_good_dir,
                                   std::filesystem::path store_dir) {
  PrepareSteps s;
  // Captured by value below, as the steps are called after this function has returned and
  // endpoints may be gone.
  const auto test = endpoints.test;
  const auto game = endpoints.game;
  s.network_reachable = [base = game.connectivity_check, test]() { return network_reachable(base, test); };
  s.build_client = [test](const LauncherConfig& config) { return engine_client(config, test); };
  s.ensure_java = [game, test, store_dir](LauncherConfig config, game::MinecraftVersionJson json,
                                          platform::http::Client client, LaunchSender sender) {
    // Made anew for each call, because java_step puts the opened store into it and then moves it
    // away.
    JavaSources sources{game.runtime_index, game.adoptium};
    sources.downloader.hooks.test = test;
    sources.downloader.bytes_tick = kBytesTick;
    return java_step(std::move(config), std::move(json), std::move(client), std::move(sender), std::move(sources),
                     store_dir);
  };
  s.mend_java = [game, test, store_dir](LauncherConfig config, game::MinecraftVersionJson json, game::JavaInfo java,
                                        platform::http::Client client, LaunchSender sender, bool may_fetch) {
    JavaSources sources{game.runtime_index, game.adoptium};
    sources.downloader.hooks.test = test;
    sources.downloader.bytes_tick = kBytesTick;
    return mend_java_step(std::move(config), std::move(json), std::move(java), std::move(client), std::move(sender),
                          std::move(sources), MendFrom{store_dir, may_fetch});
  };
  // Comes last because it moves store_dir, which the Java lambdas above have copied.
  add_game_file_steps(s, endpoints,
                      GameStepHooks{.known_good_dir = std::move(known_good_dir), .store_dir = std::move(store_dir)});
  return s;
}

}  // namespace corvane::launcher
