/*
 * Connects the pack commands to the install code. Registration gives each command its argument
 * list, a handler and the shape of its result; the handler reads the arguments out of the
 * invocation and starts a run_ coroutine, which awaits the install task and turns its outcome into
 * a reply. The deploy has steps before its task: the host check, then the data folder, then the
 * HTTP client, each of which can end the command.
 */
#include "pack/pack_commands.hpp"

#include "app/args/record_args.hpp"
#include "app/folders.hpp"
#include "app/http_clients.hpp"
#include "app/result_shape.hpp"
#include "directory/filehost_guard.hpp"
#include "pack/install/client_install.hpp"
#include "pack/install/deploy.hpp"
#include "pack/install/open.hpp"
#include "pack/install/scan.hpp"
#include "platform/json/json.hpp"

namespace tarnavel::pack {
namespace {

using platform::runtime::Task;

// Parameters are taken by value because the coroutine can suspend: its frame then owns them,
// whatever happens to the caller's copies. The install task is built in a statement of its own, so
// the temporaries of that call are gone before the await.
Task<app::Reply> run_open(tarnavel::app::Endpoints endpoints, std::string path) {
  auto opening = install::pack_open(std::move(endpoints), app::credentials(), std::move(path));
  auto result = co_await std::move(opening);
  if (!result) co_return std::unexpected(std::move(result).error());
  co_return platform::json::encode(*result);
}

Task<app::Reply> run_open_remote(tarnavel::app::Endpoints endpoints, install::RemotePack remote) {
  auto opening = install::pack_open_remote(std::move(endpoints), app::credentials(), std::move(remote));
  auto result = co_await std::move(opening);
  if (!result) co_return std::unexpected(std::move(result).error());
  co_return platform::json::encode(*result);
}

Task<app::Reply> run_install_client(tarnavel::app::Endpoints endpoints, app::AppHandlePtr handle,
                                    app::args::PackDescriptor pack) {
  auto installing = install::pack_install_client(std::move(endpoints), app::pack_progress_callback(std::move(handle)),
                                                 std::move(pack));
  auto result = co_await std::move(installing);
  // The whole result is handed over, error included, so this runner has no failure branch of its
  // own.
  co_return app::instance_info_result_to_json(result);
}

Task<app::Reply> run_scan_server(tarnavel::app::Endpoints endpoints, app::AppHandlePtr handle,
                                 app::args::PackDescriptor pack) {
  auto scanning = install::pack_scan_server(std::move(endpoints), app::pack_progress_callback(std::move(handle)),
                                            std::move(pack));
  auto result = co_await std::move(scanning);
  if (!result) co_return std::unexpected(std::move(result).error());
  // The text comes from the scan's own writer, not the generic encoder; mod_verdicts_shape is
  // registered as its shape, so the two must change together.
  co_return install::mod_verdicts_json(*result);
}

// Carries the deploy's arguments into the coroutine as one value. The members are filled by name
// at registration, so the URL and the token, both plain strings, cannot be swapped by position.
struct DeployArgs {
  std::string manifest_url;
  std::string access_token;
  app::args::PackDescriptor pack;
  bool include_unknown = false;
};

// The guard runs before anything else: no folder, no progress, no request
// of the deploy's own until the manifest's host may receive the token.
Task<app::Reply> run_deploy_server(tarnavel::app::Endpoints endpoints, app::AppHandlePtr handle, DeployArgs args) {
  // Copied, not moved, because the client factory below still reads endpoints.
  auto shared = std::make_shared<const tarnavel::app::Endpoints>(endpoints);
  // The URL is only read here; it has to stay in args until the check has finished, since the
  // deploy takes it over later.
  auto guarding = directory::ensure_registered_filehost(args.manifest_url, {shared, nullptr});
  // A refusal ends the command here, while the access token is still in args and has been handed
  // to nothing.
  CO_TRYV(co_await std::move(guarding));
  CO_TRY(data, app::app_data_dir());
  // One client for every download and upload; without it the deploy fails
  // rather than use one that would follow a downgrade.
  CO_TRY(client, tarnavel::app::http_client_default(endpoints));
  // Each move takes a different member of args, so include_unknown can still be read in the same
  // call, in whatever order the arguments are evaluated.
  auto deploying = install::deploy_server_pack(std::move(client), std::move(args.manifest_url),
                                               std::move(args.access_token), std::move(data), std::move(args.pack),
                                               app::pack_progress_callback(std::move(handle)), args.include_unknown);
  CO_TRY(report, co_await std::move(deploying));
  co_return install::deploy_report_json(report);
}

}  // namespace

// The handlers capture endpoints by copy and are plain lambdas that return a coroutine's task, not
// coroutines themselves. Keep it so: a suspended lambda coroutine would depend on captures stored
// in the lambda object, while the run_ functions hold their own copies in their frames.
void register_pack_commands(app::CommandTable& table, tarnavel::app::Endpoints endpoints) {
  // Shared by the two open commands, which both reply with an encoded pack descriptor.
  const app::ShapeFn descriptor = app::result_of<app::args::PackDescriptor>();
  table.add_task(
      "pack_open", {app::text_arg("path")},
      [endpoints](app::Invocation inv) { return run_open(endpoints, inv.args.text("path")); }, descriptor);
  table.add_task(
      "pack_open_remote",
      {app::text_arg("source"), app::text_arg("projectId"), app::text_arg("fileRef"), app::text_arg("fileName"),
       app::optional_bool_arg("isServerPack")},
      [endpoints](app::Invocation inv) {
        // The names read here must match the argument list above. An omitted isServerPack counts
        // as false, the same as an explicit false.
        return run_open_remote(endpoints,
                               install::RemotePack{
                                   .source = inv.args.text("source"),
                                   .project_id = inv.args.text("projectId"),
                                   .file_ref = inv.args.text("fileRef"),
                                   .file_name = inv.args.text("fileName"),
                                   .is_server_pack = inv.args.optional_boolean("isServerPack").value_or(false),
                               });
      },
      descriptor);
  table.add_task(
      "pack_scan_server", {app::app_arg(), app::args::pack_descriptor_arg("pack")},
      [endpoints](app::Invocation inv) {
        return run_scan_server(endpoints, inv.app, inv.args.record<app::args::PackDescriptor>("pack"));
      },
      &install::mod_verdicts_shape);
  table.add_task(
      "pack_install_client", {app::app_arg(), app::args::pack_descriptor_arg("pack")},
      [endpoints](app::Invocation inv) {
        return run_install_client(endpoints, inv.app, inv.args.record<app::args::PackDescriptor>("pack"));
      },
      app::result_of<app::InstanceInfo>());
  table.add_task(
      "pack_deploy_server",
      {app::app_arg(), app::text_arg("manifestUrl"), app::text_arg("accessToken"),
       app::args::pack_descriptor_arg("pack"), app::bool_arg("includeUnknown")},
      [endpoints](app::Invocation inv) {
        return run_deploy_server(endpoints, inv.app,
                                 DeployArgs{
                                     .manifest_url = inv.args.text("manifestUrl"),
                                     .access_token = inv.args.text("accessToken"),
                                     .pack = inv.args.record<app::args::PackDescriptor>("pack"),
                                     .include_unknown = inv.args.boolean("includeUnknown"),
                                 });
      },
      &install::deploy_report_shape);
}

}  // namespace tarnavel::pack
