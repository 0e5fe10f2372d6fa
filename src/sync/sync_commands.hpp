// The command sync_mods: a server's files into its game directory before
// Play, with "sync-progress" events on the way.
#pragma once

#include <filesystem>
#include <string>

#include "app/app_handle.hpp"
#include "app/dispatcher.hpp"
#include "app/endpoints.hpp"
#include "platform/error/error.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"
#include "sync/sync.hpp"

namespace tarnavel::sync {

// Opens the progress channel and its forwarder, runs the sync and returns
// once the forwarder has handed every value to `app`: the last "synced"
// event is emitted before the caller answers.
platform::runtime::Task<platform::Result<void>> sync_with_events(app::AppHandlePtr app, platform::http::Client client,
                                                                 std::string manifest_url,
                                                                 std::filesystem::path game_dir,
                                                                 FileOps ops = system_file_ops());

// Adds sync_mods ("manifestUrl", "gameDir" and the application handle); its
// client carries the test hooks of `endpoints`.
void register_sync_commands(app::CommandTable& table, const tarnavel::app::Endpoints& endpoints);

}  // namespace tarnavel::sync
