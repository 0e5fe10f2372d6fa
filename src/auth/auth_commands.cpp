/*
 * Registers the sign-in commands and connects each to its coroutine in the sign-in code. A handler
 * unpacks its arguments and starts a task, which awaits the sign-in call and passes the outcome
 * through one shared conversion to a reply.
 */
#include "auth/auth_commands.hpp"

#include "app/args/record_args.hpp"
#include "app/focus.hpp"
#include "app/result_shape.hpp"
#include "auth/sign_in.hpp"
#include "platform/json/json.hpp"

namespace tarnavel::auth {
namespace {

using platform::runtime::Task;

// A failure keeps its error as it is; a success becomes the JSON text of the value.
template <class T>
app::Reply answer(platform::Result<T> result) {
  if (!result) return std::unexpected(std::move(result).error());
  return platform::json::encode(*result);
}

// Parameters are taken by value here and in the two coroutines below, so they live in the
// coroutine's frame after the handler and its invocation are gone.
Task<app::Reply> run_start(tarnavel::app::Endpoints endpoints) {
  co_return answer(co_await start_device_login(std::move(endpoints)));
}

Task<app::Reply> run_poll(tarnavel::app::Endpoints endpoints, DeviceCode code) {
  co_return answer(co_await poll_token(std::move(endpoints), std::move(code), app::focus_signal()));
}

Task<app::Reply> run_refresh(tarnavel::app::Endpoints endpoints, std::string refresh_token) {
  co_return answer(co_await refresh_login(std::move(endpoints), std::move(refresh_token)));
}

}  // namespace

void register_auth_commands(app::CommandTable& table, tarnavel::app::Endpoints endpoints) {
  table.add_task(
      "start_device_login", {}, [endpoints](app::Invocation) { return run_start(endpoints); },
      app::result_of<DeviceCode>());
  // The argument name is given twice, in the declaration and in the lookup, and the two must stay
  // the same.
  table.add_task(
      "poll_token", {app::args::device_code_arg("deviceCode")},
      [endpoints](app::Invocation inv) { return run_poll(endpoints, inv.args.record<DeviceCode>("deviceCode")); },
      app::result_of<app::Session>());
  table.add_task(
      "refresh", {app::text_arg("refreshToken")},
      [endpoints](app::Invocation inv) { return run_refresh(endpoints, inv.args.text("refreshToken")); },
      app::result_of<app::Session>());
}

}  // namespace tarnavel::auth
