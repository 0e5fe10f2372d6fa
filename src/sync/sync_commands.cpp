#include "sync/sync_commands.hpp"

#include <utility>

#include "app/folders.hpp"
#include "app/game_folders.hpp"
#include "app/http_clients.hpp"
#include "platform/runtime/channel.hpp"

namespace tarnavel::sync {

namespace fs = std::filesystem;
using platform::Result;
using platform::runtime::Task;

namespace {

using Finished = platform::runtime::Channel<bool>;

// The forwarder, and a word on `finished` when it has emitted the last value.
// Should the task end any other way, its sender still goes with it and the
// waiting side sees the channel close.
Task<void> forward_then_finish(app::AppHandlePtr app, std::string game_dir, SyncChannel channel,
                               Finished::Sender finished) {
  auto forward = forward_sync_progress(std::move(app), std::move(game_dir), std::move(channel));
  co_await std::move(forward);
  finished.try_send(true);
}

Task<app::Reply> sync_mods_body(tarnavel::app::Endpoints endpoints, app::Invocation inv) {
  std::string manifest_url = inv.args.text("manifestUrl");
  fs::path game_dir = inv.args.text("gameDir");
  // Files are never changed under a game that is being prepared or runs,
  // nor in a folder that is being deleted or installed into. Two syncs of
  // one folder take turns on the folder's lock, so a sync asks the claims
  // rather than holding one; it brings one game's folder in line before
  // its Play, so it asks them as that game would.
  if (auto held = app::claim_against(game_dir, app::ClaimKind::game))
    co_return platform::fail(app::claim_refused("failed to sync", *held));
  auto client = tarnavel::app::http_client_default(endpoints);
  if (!client) co_return std::unexpected(std::move(client).error());
  // What the prune takes out of the game folder is kept under the data
  // folder; without one, unlisted files stay where they are.
  auto data = app::app_data_dir();
  FileOps ops = system_file_ops(data ? *data / "removed-files" : fs::path());
  auto run = sync_with_events(std::move(inv.app), std::move(*client), std::move(manifest_url), std::move(game_dir),
                              std::move(ops));
  auto done = co_await std::move(run);
  if (!done) co_return std::unexpected(std::move(done).error());
  co_return app::Reply(std::string("null"));
}

}  // namespace

Task<Result<void>> sync_with_events(app::AppHandlePtr app, platform::http::Client client, std::string manifest_url,
                                    fs::path game_dir, FileOps ops) {
  SyncChannel channel(kSyncChannelCapacity);
  Finished finished(1);
  Result<void> result;
  {
    SyncSender sender = channel.sender();
    platform::runtime::spawn_detached(
        forward_then_finish(std::move(app), game_dir.string(), channel, finished.sender()));
    auto run = sync_from_manifest(std::move(client), std::move(manifest_url), std::move(game_dir), std::move(sender),
                                  std::move(ops));
    result = co_await std::move(run);
  }  // the sync and its sender are gone: the forwarder drains and ends
  auto wait = finished.receive();
  co_await std::move(wait);
  co_return result;
}

void register_sync_commands(app::CommandTable& table, const tarnavel::app::Endpoints& endpoints) {
  table.add_task(
      "sync_mods", {app::app_arg(), app::text_arg("manifestUrl"), app::text_arg("gameDir")},
      [endpoints](app::Invocation inv) { return sync_mods_body(endpoints, std::move(inv)); }, app::kAnswersNull);
}

}  // namespace tarnavel::sync
