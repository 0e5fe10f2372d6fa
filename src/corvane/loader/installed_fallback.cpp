/*
 * Lets an already installed build stand in when a loader's list cannot be had. The candidate id
 * comes from the game directory's game data, and a Fallback built on it then steers the other
 * functions. An empty Fallback means the ordinary road: full attempts, no waiting event, and the
 * caller's error handed back.
 */
#include "corvane/loader/installed_fallback.hpp"

#include <fmt/format.h>

#include "corvane/launcher/game_data_file.hpp"
#include "corvane/loader/forge_patcher.hpp"
#include "corvane/loader/library.hpp"
#include "corvane/net/http.hpp"

namespace corvane::loader {

using platform::runtime::Task;

Task<std::optional<std::string>> recorded_version_id(launcher::LauncherConfig config, launcher::LoaderType kind,
                                                     std::string game_version, std::filesystem::path loader_dir) {
  auto load = launcher::load_game_data(launcher::instance_game_dir(config));
  auto data = co_await std::move(load);
  // The id becomes a folder and a file name below versions, so it must pass is_plain_file_name
  // before any path is built from it.
  if (!data || data->loader_type != kind || data->minecraft_version != game_version || !data->loader_version_id ||
      !is_plain_file_name(*data->loader_version_id))
    co_return std::nullopt;
  const std::string& id = *data->loader_version_id;
  // Only the presence of the JSON is tested here; whether the build is usable is left to the
  // caller.
  if (!anything_at(loader_dir / "versions" / id / (id + ".json"))) co_return std::nullopt;
  co_return id;
}

int list_attempts(const Fallback& fallback) { return fallback ? 1 : net::kFetchAttempts; }

namespace {

Task<void> send_waiting(launcher::LaunchSender sender, launcher::LoaderWaiting waiting) {
  auto send = sender.send(launcher::LaunchEvent{std::move(waiting)});
  co_await std::move(send);
}

Task<void> nothing() { co_return; }

}  // namespace

Task<void> say_waiting(launcher::LaunchSender sender, std::string name, launcher::LoaderDocument document,
                       std::string url, Fallback fallback) {
  // Not a coroutine itself: it picks one of two tasks, so callers can await the result with or
  // without a fallback.
  if (!fallback) return nothing();
  return send_waiting(std::move(sender),
                      launcher::LoaderWaiting{std::move(name), document, std::move(url), fallback->id});
}

Task<launcher::LoaderInstallOutcome> launch_fallback(launcher::LaunchSender sender, std::string name, std::string what,
                                                     std::string cause, RecordedBuild fallback) {
  std::string text = fmt::format("{} {} unavailable ({}); launching the installed build {}", name, what, cause,
                                 fallback.id);
  co_await send_log(std::move(sender), std::move(text));
  co_return std::move(fallback.outcome);
}

Task<launcher::LoaderResult> fallback_or(launcher::LaunchSender sender, std::string name, std::string what,
                                         std::string cause, Fallback fallback, error::LoaderError error) {
  // With a fallback, `error` is dropped and only the text in `cause` reaches the launch log.
  if (!fallback) co_return std::unexpected(std::move(error));
  auto launch = launch_fallback(std::move(sender), std::move(name), std::move(what), std::move(cause),
                                std::move(*fallback));
  auto outcome = co_await std::move(launch);
  co_return outcome;
}

}  // namespace corvane::loader
