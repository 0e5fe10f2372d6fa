#include "app/app_commands.hpp"

#include "app/arg_values.hpp"
#include "app/file_picker.hpp"
#include "app/folders.hpp"
#include "app/fs_command.hpp"
#include "app/instances.hpp"
#include "app/manual_servers.hpp"
#include "app/new_manual_server.hpp"
#include "app/record_arg.hpp"
#include "app/result_shape.hpp"
#include "app/session.hpp"
#include "app/session_store.hpp"
#include "app/settings.hpp"
#include "app/settings_file.hpp"
#include "platform/json/json.hpp"
#include "platform/json/writer.hpp"
#include "platform/text/utf8.hpp"

#include <fmt/format.h>

#include <cstdio>

namespace tarnavel::app {

namespace {

const std::string kNull = "null";

// A body's Result<void> as the null answer.
Reply null_or(platform::Result<void> r) {
  if (!r) return std::unexpected(std::move(r).error());
  return kNull;
}

std::string json_string(std::string_view text) {
  platform::json::Writer w;
  w.string(text);
  return w.take();
}

Reply load_settings(const Invocation&) { return serialize_settings(TRY(load_settings_file())); }

Reply save_settings(const Invocation& inv) {
  return null_or(save_settings_file(inv.args.record<Settings>("settings")));
}

// The credential commands answer from a task: the store is asked on its own
// thread (credentials_thread.hpp), so a keyring that is slow, locked or gone
// holds neither the window nor any other command. The session read or
// given is the one the launcher holds from then on (a Play uses it without
// asking the store again).
platform::runtime::Task<Reply> get_session(Invocation) {
  auto loading = load_session_async(credentials());
  auto session = co_await std::move(loading);
  if (!session) co_return std::unexpected(std::move(session).error());
  if (*session) hold_session_if_none(**session);
  co_return *session ? serialize_session(**session) : kNull;
}

// The session is held at once, and answered as saved only once the store
// has it.
platform::runtime::Task<Reply> set_session(Invocation inv) {
  Session session = inv.args.record<Session>("session");
  hold_session(session);
  auto storing = store_session_async(credentials(), std::move(session));
  auto stored = co_await std::move(storing);
  co_return null_or(std::move(stored));
}

platform::runtime::Task<Reply> has_key(Invocation) {
  auto asking = has_curseforge_key_async(credentials());
  auto stored = co_await std::move(asking);
  if (!stored) co_return std::unexpected(std::move(stored).error());
  co_return std::string(*stored ? "true" : "false");
}

platform::runtime::Task<Reply> set_key(Invocation inv) {
  std::string key = inv.args.text("key");
  auto storing = set_curseforge_key_async(credentials(), std::move(key));
  auto stored = co_await std::move(storing);
  co_return null_or(std::move(stored));
}

Reply add_server(const Invocation& inv) {
  return server_listing_json(TRY(add_manual_server(inv.args.record<NewManualServer>("server"))));
}

Reply remove_server(const Invocation& inv) { return null_or(remove_manual_server(inv.args.text("id"))); }

Reply server_game_dir(const Invocation& inv) {
  std::filesystem::path data = TRY(app_data_dir());
  std::string path = server_instance_dir(data, inv.args.text("serverId")).string();
  return json_string(platform::text::to_valid_utf8(path));
}

Reply list_instances(const Invocation&, FsPlace& place) {
  if (auto data = app_data_dir()) place.at(*data / "instances");
  auto list = TRY(pack_instances());
  return write_instance_listing(list, [&](const InstanceInfo& info) { place.at(info.game_dir); });
}

Reply delete_instance(const Invocation& inv, FsPlace& place) {
  if (auto data = app_data_dir()) place.at(*data / "instances" / inv.args.text("slug"));
  // Each entry removed here is a step: a removal that is long but moves on
  // is waited for, one held at a place that does not answer is not.
  // The answer waits for the removal up to kDeletionWait, inside the
  // command's own deadline; a failure after it reaches the page as an event.
  static_assert(kDeletionWait < kFsCommandDeadline);
  auto deletion = TRY(pack_delete_instance(
      inv.args.text("slug"), [&place](const std::filesystem::path& entry) { place.at(entry); },
      deletion_failures_to(inv.app)));
  // What stayed is told, not failed: everything else went, and the
  // instance has left the list.
  for (const KeptPlace& kept : deletion.kept) fmt::print(stderr, "{}\n", kept_mount_note(kept.place));
  return platform::json::encode(deletion);
}

Reply list_deletion_failures(const Invocation&) { return platform::json::encode(deletion_failures()); }

// The four window commands first look the "main" window up.
template <class Op>
SyncBody window_command(Op op) {
  return [op](const Invocation& inv) -> Reply {
    if (!inv.app->has_main_window()) return platform::fail(kMainWindowMissing);
    auto r = op(*inv.app);
    if (!r) return std::unexpected(std::move(r).error());
    return kNull;
  };
}

platform::Result<void> toggle_maximize(AppHandle& app) {
  auto maximized = app.is_main_window_maximized();
  if (!maximized) return std::unexpected(std::move(maximized).error());
  return *maximized ? app.unmaximize_main_window() : app.maximize_main_window();
}

Reply open_url(const Invocation& inv) {
  const std::string& url = inv.args.text("url");
  if (!url.starts_with("https://") && !url.starts_with("http://")) return platform::fail(kUnsupportedUrlScheme);
  auto r = inv.app->open_url(url);
  if (!r) return std::unexpected(std::move(r).error());
  return kNull;
}

Reply total_memory_mb(const Invocation& inv) {
  platform::json::Writer w;
  w.unsigned_integer(inv.app->total_memory_bytes() >> 20);
  return w.take();
}

platform::runtime::Task<Reply> run_picker(AppHandlePtr app, std::optional<FileFilter> filter) {
  std::optional<std::string> path = co_await pick_file_async(std::move(app), std::move(filter));
  platform::json::Writer w;
  if (path)
    w.string(*path);
  else
    w.null();
  co_return w.take();
}

// The body is a plain function that starts the coroutine with its inputs by
// value, so the coroutine never refers to the body object.
TaskBody picker(std::optional<FileFilter> filter) {
  return [filter](Invocation inv) { return run_picker(std::move(inv.app), filter); };
}

}  // namespace

platform::json::Value deletion_failed_shape() { return platform::json::shape_of<DeletionFailure>(); }

DeletionFailureHeard deletion_failures_to(AppHandlePtr app) {
  if (!app) return {};
  return [app = std::move(app)](const DeletionFailure& failure) {
    app->emit(kDeletionFailedEvent, platform::json::encode(failure));
  };
}

void register_app_commands(CommandTable& t) {
  const ShapeFn picked = result_of<std::optional<std::string>>();
  t.add_sync("open_url", {text_arg("url")}, open_url, kAnswersNull);
  t.add_sync("close_window", {app_arg()}, window_command([](AppHandle& a) { return a.close_main_window(); }),
             kAnswersNull);
  t.add_sync("minimize_window", {app_arg()}, window_command([](AppHandle& a) { return a.minimize_main_window(); }),
             kAnswersNull);
  t.add_sync("toggle_maximize_window", {app_arg()}, window_command(toggle_maximize), kAnswersNull);
  t.add_sync("start_dragging", {app_arg()}, window_command([](AppHandle& a) { return a.start_dragging_main_window(); }),
             kAnswersNull);
  t.add_sync("get_total_memory_mb", {}, total_memory_mb, result_of<std::uint64_t>());
  t.add_task("pick_file", {}, picker(std::nullopt), picked);
  t.add_task("pick_java_path", {}, picker(std::nullopt), picked);
  t.add_task("pick_pack", {}, picker(FileFilter{"Modpacks", {"zip", "mrpack"}}), picked);
  t.add_task("pick_image", {}, picker(FileFilter{"Images", {"png", "jpg", "jpeg", "webp", "gif"}}), picked);
  t.add_sync("load_settings", {}, load_settings, result_of<Settings>());
  t.add_sync("save_settings", {codec_record_arg<Settings>("settings", "Settings")}, save_settings, kAnswersNull);
  t.add_task("get_session", {}, get_session, result_or_null<Session>());
  t.add_task("set_session", {codec_record_arg<Session>("session", "Session")}, set_session, kAnswersNull);
  t.add_task("has_curseforge_key", {}, has_key, result_of<bool>());
  t.add_task("set_curseforge_key", {text_arg("key")}, set_key, kAnswersNull);
  t.add_sync("add_manual_server", {codec_record_arg<NewManualServer>("server", "NewManualServer")}, add_server,
             result_of<ServerListing>());
  t.add_sync("remove_manual_server", {text_arg("id")}, remove_server, kAnswersNull);
  t.add_sync("server_game_dir", {text_arg("serverId")}, server_game_dir, result_of<std::string>());
  t.add_task("pack_instances", {}, fs_command(list_instances), &instance_listing_shape);
  t.add_task("pack_delete_instance", {text_arg("slug")}, fs_command(delete_instance), result_of<InstanceDeletion>());
  t.add_sync("pack_deletion_failures", {}, list_deletion_failures, result_of<std::vector<DeletionFailure>>());
}

}  // namespace tarnavel::app
