/*
 * Registers commands whose bodies only answer with a not-implemented failure, in synchronous or
 * task form.
 */
#include "commands/placeholders.hpp"

#include "app/args/record_args.hpp"

namespace tarnavel::commands {

using app::app_arg;
using app::bool_arg;
using app::object_arg;
using app::optional_text_arg;
using app::RunMode;
using app::text_arg;

void add_placeholder(app::CommandTable& table, std::string name, RunMode mode,
                     std::vector<app::ArgSpec> args) {
  // Any mode other than sync takes the task form.
  if (mode == RunMode::sync) {
    table.add_sync(std::move(name), std::move(args), [](const app::Invocation& inv) -> app::Reply {
      return std::unexpected(app::not_implemented(inv.command));
    });
  } else {
    table.add_task(std::move(name), std::move(args),
                   [](app::Invocation inv) -> platform::runtime::Task<app::Reply> {
                     // The invocation comes by value so that the coroutine's frame owns it; a
                     // reference could dangle once the caller has moved on.
                     co_return std::unexpected(app::not_implemented(inv.command));
                   });
  }
}

}  // namespace tarnavel::commands
