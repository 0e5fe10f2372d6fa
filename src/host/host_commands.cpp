/*
 * Registers the host operations in the command table, each with its name, its arguments, the
 * closure that runs it and the shape of its result. One context, made at registration, is copied
 * into the closures that work from a manifest URL, so they share the same endpoints and guard.
 * When a command is invoked, its closure reads the arguments by name and starts a task. Manifest
 * and status records are serialised here, while the file commands already answer JSON text.
 */
#include "host/host_commands.hpp"

#include <memory>

#include "app/result_shape.hpp"
#include "directory/filehost_guard.hpp"
#include "host/file_manager.hpp"
#include "host/manifest_fetch.hpp"
#include "host/status_ping.hpp"
#include "host/uploads.hpp"

namespace tarnavel::host {

namespace {

using app::Invocation;
using app::Reply;
using app::text_arg;
using platform::runtime::Task;

// The port is passed on as the full 64-bit number: 70000 arrives at fetch_status_checked as 70000,
// not cut to the 16-bit 4464.
Task<Reply> answer_status(std::string address, std::int64_t port) {
  auto run = fetch_status_checked(std::move(address), port, StatusOptions{});
  auto status = co_await std::move(run);
  if (!status) co_return std::unexpected(std::move(status).error());
  co_return Reply(serialize_server_status(*status));
}

// Whether a token is present decides the path, not what it holds: an empty accessToken still takes
// the guarded fetch.
Task<Reply> answer_manifest(HostContext context, std::string manifest_url, std::optional<std::string> token) {
  // Only the chosen branch is evaluated, so the context and the URL are moved from once although
  // both branches name them.
  auto run = token ? fetch_manifest_with_auth(std::move(context), std::move(manifest_url), std::move(*token))
                   : fetch_manifest(std::move(context), std::move(manifest_url));
  auto manifest = co_await std::move(run);
  if (!manifest) co_return std::unexpected(std::move(manifest).error());
  co_return Reply(sync::serialize_server_manifest(*manifest));
}

using FsCommand = Task<platform::Result<std::string>> (*)(HostContext, std::string, std::string, std::string);
using FsCommand4 = Task<platform::Result<std::string>> (*)(HostContext, std::string, std::string, std::string,
                                                           std::string);

// The guard every credential-carrying command runs: the directories of the
// settings, the process-wide cache.
HostContext make_context(const tarnavel::app::Endpoints& endpoints) {
  // A copy with shared ownership: the guard's closure holds it as well as the context, so it stays
  // alive for commands that run after the caller's `endpoints` reference has ended.
  auto shared = std::make_shared<const tarnavel::app::Endpoints>(endpoints);
  return HostContext{shared, [shared](std::string manifest_url) {
                       return directory::ensure_registered_filehost(std::move(manifest_url), {shared, nullptr});
                     }};
}

}  // namespace

void register_host_commands(app::CommandTable& table, const tarnavel::app::Endpoints& endpoints) {
  const HostContext context = make_context(endpoints);
  const app::ShapeFn manifest = app::result_of<sync::ServerManifest>();
  // This fetch sends no token, so it takes only the endpoints from the context and does not run
  // the guard.
  table.add_task(
      "fetch_manifest", {text_arg("manifestUrl")},
      [context](Invocation inv) { return answer_manifest(context, inv.args.text("manifestUrl"), std::nullopt); },
      manifest);
  table.add_task(
      "fetch_manifest_with_auth", {text_arg("manifestUrl"), text_arg("accessToken")},
      [context](Invocation inv) {
        return answer_manifest(context, inv.args.text("manifestUrl"), inv.args.text("accessToken"));
      },
      manifest);
  table.add_task(
      "fetch_status", {text_arg("address"), app::integer_arg("port")},
      [](Invocation inv) { return answer_status(inv.args.text("address"), inv.args.integer("port")); },
      app::result_of<ServerStatus>());
  // The outer lambda may capture by reference because it is used only during registration. The
  // closure it stores runs later and therefore holds `context` and `run` by value.
  auto path_command = [&](std::string name, FsCommand run, app::ShapeFn result) {
    table.add_task(
        std::move(name), {text_arg("manifestUrl"), text_arg("accessToken"), text_arg("path")},
        [context, run](Invocation inv) {
          return run(context, inv.args.text("manifestUrl"), inv.args.text("accessToken"), inv.args.text("path"));
        },
        result);
  };
  // `third` and `fourth` serve both as the declared argument names and as the names looked up at
  // the call, so the two cannot drift apart.
  auto four_command = [&](std::string name, std::string third, std::string fourth, FsCommand4 run,
                          app::ShapeFn result) {
    table.add_task(
        std::move(name), {text_arg("manifestUrl"), text_arg("accessToken"), text_arg(third), text_arg(fourth)},
        [context, run, third, fourth](Invocation inv) {
          return run(context, inv.args.text("manifestUrl"), inv.args.text("accessToken"), inv.args.text(third),
                     inv.args.text(fourth));
        },
        result);
  };
  // The shape is stated apart from the function and has to match the text it answers: a list of
  // entries, a string, or null.
  path_command("list_host_fs", &list_host_fs, app::result_of<std::vector<FsEntry>>());
  path_command("read_host_file", &read_host_file, app::result_of<std::string>());
  // The names follow the parameter order of write_host_file; since all its arguments after the
  // context are strings, the compiler would not notice a swap.
  four_command("write_host_file", "path", "content", &write_host_file, app::kAnswersNull);
  path_command("mkdir_host_path", &mkdir_host_path, app::kAnswersNull);
  path_command("delete_host_path", &delete_host_path, app::kAnswersNull);
  four_command("upload_host_file", "path", "localPath", &upload_host_file, app::kAnswersNull);
  // The uploaded asset's address.
  four_command("upload_server_asset", "kind", "localPath", &upload_server_asset, app::result_of<std::string>());
}

}  // namespace tarnavel::host
