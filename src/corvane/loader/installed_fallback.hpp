// What every loader installer does when a list it asks for cannot be had: a
// default choice ("latest", "recommended") launches the build the game
// directory's last preparation recorded, once that build is found installed.
// With such a build at hand, a list host that does not answer costs one
// attempt, and the launch log says what the launch waits for.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "corvane/launcher/launch_event.hpp"
#include "corvane/launcher/launcher_config.hpp"
#include "corvane/launcher/loader.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::loader {

// The version id of the `kind` build that the game directory's game data
// records for `game_version`, when its version JSON is in
// `loader_dir`/versions/<id>/; none otherwise. Reads nothing else.
platform::runtime::Task<std::optional<std::string>> recorded_version_id(launcher::LauncherConfig config,
                                                                        launcher::LoaderType kind,
                                                                        std::string game_version,
                                                                        std::filesystem::path loader_dir);

// The recorded build, found installed and ready to launch.
struct RecordedBuild {
  std::string id;
  launcher::LoaderInstallOutcome outcome;
};
using Fallback = std::optional<RecordedBuild>;

// The attempts a list fetch gets: one when an installed build stands ready
// to be launched instead, else the full count.
int list_attempts(const Fallback& fallback);

// Tells the command layer, when there is a fallback, that the `document` of
// the loader `name` at `url` is asked once and that the fallback launches if
// it does not answer (a LoaderWaiting event).
platform::runtime::Task<void> say_waiting(launcher::LaunchSender sender, std::string name,
                                          launcher::LoaderDocument document, std::string url, Fallback fallback);

// Sends "{name} {what} unavailable ({cause}); launching the installed build
// {id}" and gives the fallback's outcome.
platform::runtime::Task<launcher::LoaderInstallOutcome> launch_fallback(launcher::LaunchSender sender, std::string name,
                                                                        std::string what, std::string cause,
                                                                        RecordedBuild fallback);

// The fallback launched as launch_fallback does when there is one, else
// `error`.
platform::runtime::Task<launcher::LoaderResult> fallback_or(launcher::LaunchSender sender, std::string name,
                                                            std::string what, std::string cause, Fallback fallback,
                                                            error::LoaderError error);

}  // namespace corvane::loader
