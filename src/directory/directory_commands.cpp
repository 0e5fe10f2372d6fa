/*
 * Binds command names to the directory operations: each entry gives an argument list, a handler
 * that returns a task, and the shape of the answer. The handlers read arguments by the names
 * declared in their entry, so both must change together. Operations that already yield a Reply are
 * called straight from the lambda, while those with a result type of their own pass through a
 * coroutine that serialises it. Each handler keeps its own copy of the endpoints and so does not
 * depend on the registering function's parameter.
 */
#include "directory/directory_commands.hpp"

#include "app/args/record_args.hpp"
#include "app/result_shape.hpp"
#include "directory/entries.hpp"
#include "directory/listing.hpp"
#include "directory/publish.hpp"
#include "directory/results.hpp"
#include "directory/servers.hpp"
#include "directory/sign_out.hpp"

namespace tarnavel::directory {
namespace {

using app::object_arg;
using app::optional_text_arg;
using app::text_arg;
using platform::runtime::Task;

// The parameters are taken by value so that the coroutine frame owns them across the await. No
// failure check is needed, because a listing reports its failures in the result's own error field.
Task<app::Reply> run_list_servers(tarnavel::app::Endpoints endpoints, app::Invocation inv) {
  auto listing = list_servers(std::move(endpoints), inv.args.text("directoryUrl"),
                              inv.args.optional_text("accessToken"), inv.args.text("query"));
  auto result = co_await std::move(listing);
  co_return serialize_server_list_result(result);
}

Task<app::Reply> run_sign_out(tarnavel::app::Endpoints endpoints) {
  auto signing_out = sign_out(std::move(endpoints), app::credentials());
  auto signed_out = co_await std::move(signing_out);
  if (!signed_out) co_return std::unexpected(std::move(signed_out).error());
  // Signing out has no data to return, so success is the JSON text null, which matches the
  // kAnswersNull shape of the delete_session entry.
  co_return std::string("null");
}

Task<app::Reply> run_publish(tarnavel::app::Endpoints endpoints, app::Invocation inv) {
  auto publishing = publish_backend(std::move(endpoints), inv.args.text("backendUrl"), inv.args.text("accessToken"));
  auto report = co_await std::move(publishing);
  // A failed publish is handed on as the command's failure; only a report that exists is
  // dereferenced and serialised.
  if (!report) co_return std::unexpected(std::move(report).error());
  co_return serialize_publish_report(*report);
}

}  // namespace

void register_directory_commands(app::CommandTable& t, tarnavel::app::Endpoints endpoints) {
  t.add_task(
      "list_servers", {text_arg("directoryUrl"), optional_text_arg("accessToken"), text_arg("query")},
      [endpoints](app::Invocation inv) { return run_list_servers(endpoints, std::move(inv)); },
      &server_list_result_shape);
  const std::vector<app::ArgSpec> entry_args = {text_arg("directoryUrl"), text_arg("accessToken"),
                                                text_arg("serverId")};
  // Copies the shared arguments before adding one, so entry_args stays unchanged for the next
  // command. with("uuid") gives directoryUrl, accessToken, serverId and uuid, in that order.
  auto with = [&](const char* key) {
    auto args = entry_args;
    args.push_back(text_arg(key));
    return args;
  };
  t.add_task(
      "create_server", {text_arg("directoryUrl"), text_arg("accessToken"), app::args::new_server_arg("server")},
      [endpoints](app::Invocation inv) {
        return create_server(endpoints, inv.args.text("directoryUrl"), inv.args.text("accessToken"),
                             inv.args.record<app::args::NewServer>("server"));
      },
      &server_outcome_shape);
  t.add_task(
      "update_server",
      {text_arg("directoryUrl"), text_arg("accessToken"), text_arg("id"), optional_text_arg("manifestUrl"),
       object_arg("fields")},
      [endpoints](app::Invocation inv) {
        // The dereference needs "fields" to hold an object, which is what the object_arg in this
        // entry declares.
        return update_server(endpoints, inv.args.text("directoryUrl"), inv.args.text("accessToken"),
                             inv.args.text("id"), inv.args.optional_text("manifestUrl"),
                             *inv.args.object("fields").if_object());
      },
      &server_outcome_shape);
  t.add_task(
      "delete_server",
      {text_arg("directoryUrl"), text_arg("accessToken"), text_arg("id"), optional_text_arg("manifestUrl")},
      [endpoints](app::Invocation inv) {
        // Here and in update_server the server's argument is named "id"; the admin and whitelist
        // commands name it "serverId".
        return delete_server(endpoints, inv.args.text("directoryUrl"), inv.args.text("accessToken"),
                             inv.args.text("id"), inv.args.optional_text("manifestUrl"));
      },
      &directory_errors_shape);
  t.add_task(
      "publish_backend", {text_arg("backendUrl"), text_arg("accessToken")},
      [endpoints](app::Invocation inv) { return run_publish(endpoints, std::move(inv)); }, &publish_report_shape);
  // Two passes add six commands: list_admins, add_admin and remove_admin, then the same three for
  // the whitelist. The list value is captured by copy because the loop variable ends with each
  // pass.
  for (auto [list, prefix] : {std::pair{EntryList::admins, "admin"}, std::pair{EntryList::whitelist, "whitelist"}}) {
    const bool admins = list == EntryList::admins;
    // Only the admin commands differ between plural and singular; "whitelist" serves for both.
    const std::string plural = admins ? "admins" : "whitelist";
    t.add_task(
        "list_" + plural, entry_args,
        [endpoints, list](app::Invocation inv) {
          return list_entries(list, endpoints, inv.args.text("directoryUrl"), inv.args.text("accessToken"),
                              inv.args.text("serverId"));
        },
        admins ? &admins_list_shape : &whitelist_entries_shape);
    t.add_task(
        std::string("add_") + prefix, with("username"),
        [endpoints, list](app::Invocation inv) {
          // For additions and removals directoryUrl is only a hint, as the change goes to the
          // configured directories; list_entries reads from exactly the directory it names.
          return add_entry(list, endpoints, inv.args.text("directoryUrl"), inv.args.text("accessToken"),
                           inv.args.text("serverId"), inv.args.text("username"));
        },
        admins ? &admin_outcome_shape : &whitelist_outcome_shape);
    t.add_task(
        std::string("remove_") + prefix, with("uuid"),
        [endpoints, list](app::Invocation inv) {
          return remove_entry(list, endpoints, inv.args.text("directoryUrl"), inv.args.text("accessToken"),
                              inv.args.text("serverId"), inv.args.text("uuid"));
        },
        &directory_errors_shape);
  }
  t.add_task(
      "delete_session", {}, [endpoints](app::Invocation) { return run_sign_out(endpoints); }, app::kAnswersNull);
}

}  // namespace tarnavel::directory
