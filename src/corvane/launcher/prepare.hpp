// Making one game version ready to launch in one game directory: the
// connectivity check, the offline fallback to the game data an earlier
// preparation left (its logging configuration checked), the reuse of a
// complete earlier preparation (on both, the modes of its shared files and
// runtime checked), and the normal road (version document, file list, Java runtime, files, mod loader,
// natives, gameData.json). Each step is a function object, so the flow can be
// run against stand-ins and the steps can be built and tested one by one.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "corvane/error/core_error.hpp"
#include "corvane/game/assets.hpp"
#include "corvane/game/java.hpp"
#include "corvane/game/version.hpp"
#include "corvane/launcher/connectivity.hpp"
#include "corvane/launcher/launch_event.hpp"
#include "corvane/launcher/launcher_config.hpp"
#include "corvane/launcher/loader.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::launcher {

using Files = std::vector<game::AssetItem>;

struct PrepareSteps {
  template <class T>
  using Step = platform::runtime::Task<error::CoreResult<T>>;

  // Whether the network can be reached at all.
  std::function<platform::runtime::Task<Connectivity>()> network_reachable;
  // The engine's HTTP client for this preparation.
  std::function<error::CoreResult<platform::http::Client>(const LauncherConfig&)> build_client;
  // The manifest, the requested version and its document.
  std::function<Step<game::MinecraftVersionJson>(LauncherConfig, platform::http::Client)> fetch_version;
  // The version's file list: libraries, natives, client jar, version
  // document, custom assets, asset index and objects, in that order.
  std::function<Step<Files>(LauncherConfig, game::MinecraftVersionJson, platform::http::Client, LaunchSender)>
      collect_files;
  // The Java runtime the version needs.
  std::function<Step<game::JavaInfo>(LauncherConfig, game::MinecraftVersionJson, platform::http::Client, LaunchSender)>
      ensure_java;
  // The Java runtime a kept preparation launches, its files put back in
  // their published modes (naming each it mends); the flag tells whether it
  // may ask the network. May be empty.
  std::function<Step<void>(LauncherConfig, game::MinecraftVersionJson, game::JavaInfo, platform::http::Client,
                           LaunchSender, bool)>
      mend_java;
  // Checks a list and downloads what is missing or differs. The list
  // outlives the step's task (the preparation awaits it at once).
  std::function<Step<void>(LauncherConfig, const Files&, platform::http::Client, LaunchSender)> fetch_files;
  std::function<std::unique_ptr<Loader>(LoaderType)> create_loader;
  // The verification pass over the version's file list. The list is the
  // preparation's own and outlives the step's task (the preparation awaits
  // it at once): the step reads it where it is instead of taking a copy of
  // thousands of items.
  std::function<Step<void>(LauncherConfig, const Files&, LaunchSender)> verify_files;
  // Unpacks the list's native archives into the natives directory.
  std::function<Step<void>(LauncherConfig, game::MinecraftVersionJson, Files)> unpack_natives;
  // Copies the assets of "pre-1.6" and "legacy" versions into the game
  // directory's resources folder; nothing for other versions.
  std::function<Step<void>(LauncherConfig, game::MinecraftVersionJson, Files)> copy_legacy_resources;
  // What only spares the next preparation (the records of the files found
  // good), for the caller of download_game to run after a preparation that
  // succeeded, once the game is started: the game need not wait for it. May
  // be empty.
  std::function<platform::runtime::Task<void>()> after_launch;
};

// The engine's HTTP client from the configuration's time-out, IPv4-only and
// DNS-over-HTTPS settings; Http when it cannot be built.
error::CoreResult<platform::http::Client> engine_client(const LauncherConfig& config,
                                                        platform::http::TestNetwork test = {});

// The native archives of the list, in list order.
Files native_archives(const Files& files);

// Prepares the launcher's configured version. A step left empty means the
// build cannot prepare online: a prepared game directory is then used as it
// stands. Offline, the version's logging configuration is checked, fetched
// when it is missing or damaged and the network answers after all, else
// the preparation fails naming it. Offline and on a reuse, each file of
// the kept preparation the store may share (libraries, client, asset
// objects, the runtime's files) found in other bits than its published ones
// is put right as the normal road puts it right, or the preparation fails
// naming it. On success the prepared game
// data is in the launcher's slot (and, except when it came unchanged from an
// offline game directory, also written to the game directory); a failure
// leaves the slot unchanged. Sends Prepared last after an online preparation.
// The launcher must outlive the returned task.
platform::runtime::Task<error::CoreResult<void>> download_game(std::reference_wrapper<Launcher> launcher,
                                                               LaunchSender sender, PrepareSteps steps);

}  // namespace corvane::launcher
