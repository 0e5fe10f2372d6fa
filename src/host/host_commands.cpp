#include "host/host_commands.hpp"

#include "host/status_ping.hpp"

namespace tarnavel::host {

namespace {

platform::runtime::Task<app::Reply> run_fetch_status(std::string address, std::int64_t port) {
  auto run = fetch_status_checked(std::move(address), port, StatusOptions{});
  auto status = co_await std::move(run);
  if (!status) co_return std::unexpected(std::move(status).error());
  co_return app::Reply(serialize_server_status(*status));
}

}  // namespace

void register_host_commands(app::CommandTable& table, const ::app::Endpoints&) {
  table.add_task("fetch_status", {app::text_arg("address"), app::integer_arg("port")}, [](app::Invocation inv) {
    return run_fetch_status(inv.args.text("address"), inv.args.integer("port"));
  });
}

}  // namespace tarnavel::host
