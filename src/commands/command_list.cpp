/*
 * Fills one table by passing it through the subsystems' registration functions, and lists the
 * page's events beside the functions that describe their payloads. Code that wants the production
 * table shares the single one command_table() holds, while build_command_table() makes a new one
 * at each call.
 */
#include "commands/command_list.hpp"

#include "app/app_commands.hpp"
#include "app/keyring/secret_service_store.hpp"
#include "app/progress.hpp"
#include "auth/auth_commands.hpp"
#include "directory/directory_commands.hpp"
#include "host/host_commands.hpp"
#include "launch/launch_commands.hpp"
#include "launch/launch_events.hpp"
#include "sync/sync_commands.hpp"
#include "sync/sync_progress.hpp"
#include "pack/catalogue_commands.hpp"
#include "pack/pack_commands.hpp"

namespace tarnavel::commands {

app::CommandTable build_command_table(const tarnavel::app::Endpoints& endpoints) {
  // The local credential commands use the desktop's Secret Service.
  app::install_secret_service_store();
  // The calls below fix the order of the entries, so a new subsystem's call goes where the front
  // end's list expects its commands.
  app::CommandTable table;
  app::register_app_commands(table);
  auth::register_auth_commands(table, endpoints);
  launch::register_launch_commands(table, endpoints);
  directory::register_directory_commands(table, endpoints);
  sync::register_sync_commands(table, endpoints);
  host::register_host_commands(table, endpoints);
  pack::register_catalogue_commands(table, endpoints);
  pack::register_pack_commands(table, endpoints);
  return table;
}

const app::CommandTable& command_table() {
  // A function-local static is initialised once, even when several threads arrive together.
  static const app::CommandTable table = build_command_table(tarnavel::app::production_endpoints());
  return table;
}

std::vector<app::EventSpec> events() {
  // page_contract refuses an event that has no payload function.
  return {{app::kPackProgressEvent, &app::pack_progress_shape},
          {sync::kSyncProgressEvent, &sync::sync_progress_shape},
          {launch::kLaunchProgressEvent, &launch::launch_progress_shape},
          {launch::kLaunchLogEvent, &launch::launch_log_shape},
          {launch::kLaunchCloseEvent, &launch::launch_close_shape},
          {app::kDeletionFailedEvent, &app::deletion_failed_shape}};
}

}  // namespace tarnavel::commands
