#include "directory/directory_commands.hpp"

#include "app/args/record_args.hpp"
#include "directory/listing.hpp"
#include "directory/results.hpp"
#include "directory/sign_out.hpp"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace tarnavel::directory {
namespace {

using app::object_arg;
using app::optional_text_arg;
using app::text_arg;
using platform::runtime::Task;

Task<app::Reply> run_list_servers(::app::Endpoints endpoints, app::Invocation inv) {
  auto listing = list_servers(std::move(endpoints), inv.args.text("directoryUrl"),
                              inv.args.optional_text("accessToken"), inv.args.text("query"));
  auto result = co_await std::move(listing);
  co_return serialize_server_list_result(result);
}

Task<app::Reply> run_sign_out(::app::Endpoints endpoints) {
  auto signing_out = sign_out(std::move(endpoints), app::credential_store());
  co_await std::move(signing_out);
  co_return std::string("null");
}

void not_built_yet(app::CommandTable& table, std::string name, std::vector<app::ArgSpec> args) {
  table.add_task(std::move(name), std::move(args), [](app::Invocation inv) -> Task<app::Reply> {
    co_return std::unexpected(app::not_implemented(inv.command));
  });
}

}  // namespace

void register_directory_commands(app::CommandTable& t, ::app::Endpoints endpoints) {
  t.add_task("list_servers", {text_arg("directoryUrl"), optional_text_arg("accessToken"), text_arg("query")},
             [endpoints](app::Invocation inv) { return run_list_servers(endpoints, std::move(inv)); });
  not_built_yet(t, "create_server",
                {text_arg("directoryUrl"), text_arg("accessToken"), app::args::new_server_arg("server")});
  not_built_yet(t, "update_server",
                {text_arg("directoryUrl"), text_arg("accessToken"), text_arg("id"), optional_text_arg("manifestUrl"),
                 object_arg("fields")});
  not_built_yet(t, "delete_server",
                {text_arg("directoryUrl"), text_arg("accessToken"), text_arg("id"), optional_text_arg("manifestUrl")});
  not_built_yet(t, "publish_backend", {text_arg("backendUrl"), text_arg("accessToken")});
  not_built_yet(t, "list_admins", {text_arg("directoryUrl"), text_arg("accessToken"), text_arg("serverId")});
  not_built_yet(t, "add_admin",
                {text_arg("directoryUrl"), text_arg("accessToken"), text_arg("serverId"), text_arg("username")});
  not_built_yet(t, "remove_admin",
                {text_arg("directoryUrl"), text_arg("accessToken"), text_arg("serverId"), text_arg("uuid")});
  not_built_yet(t, "list_whitelist", {text_arg("directoryUrl"), text_arg("accessToken"), text_arg("serverId")});
  not_built_yet(t, "add_whitelist",
                {text_arg("directoryUrl"), text_arg("accessToken"), text_arg("serverId"), text_arg("username")});
  not_built_yet(t, "remove_whitelist",
                {text_arg("directoryUrl"), text_arg("accessToken"), text_arg("serverId"), text_arg("uuid")});
  t.add_task("delete_session", {}, [endpoints](app::Invocation) { return run_sign_out(endpoints); });
}

}  // namespace tarnavel::directory
