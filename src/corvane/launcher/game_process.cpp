#include "corvane/launcher/game_process.hpp"

#include <utility>

#include "corvane/launcher/launch_command.hpp"
#include "platform/process/line_reader.hpp"
#include "platform/runtime/blocking.hpp"

namespace corvane::launcher {

namespace process = platform::process;
using error::CoreError;
using error::CoreResult;

process::Command game_process_command(const GameCommand& cmd) {
  process::Command c;
  c.program = cmd.java;
  c.args = cmd.args;
  c.working_dir = cmd.game_dir;
  c.inherit_env = true;
  c.in = process::Stdio::Inherit;
  c.out = process::Stdio::Pipe;
  c.err = process::Stdio::Pipe;
  c.detached = true;
  return c;
}

platform::runtime::Task<void> forward_output_lines(process::OutputPipe pipe, LaunchSender sender, OutputStream stream) {
  process::LineReader reader(std::move(pipe));
  for (;;) {
    auto next = co_await reader.next();
    if (!next || !*next) break;
    std::string text = std::move((*next)->text);
    LaunchEvent event = stream == OutputStream::standard_output ? LaunchEvent(Output{std::move(text)})
                                                                : LaunchEvent(ErrorOutput{std::move(text)});
    // A closed channel (nobody forwards any more) is ignored: the pipe is
    // still drained so the game never blocks on a full pipe.
    auto send = sender.send(std::move(event));
    co_await std::move(send);
  }
}

platform::runtime::Task<CoreResult<process::Child>> start_game(GameCommand cmd, LaunchSender sender) {
  std::string line = masked_command_line(cmd.java, cmd.args, cmd.access_token);
  auto send = sender.send(LaunchEvent(Output{std::move(line)}));
  co_await std::move(send);

  // The calling thread waits while the child is made and until it has
  // loaded its program: on the blocking pool, so that the runtime's workers
  // pass the command line on meanwhile.
  auto spawning = platform::runtime::run_blocking(
      [command = game_process_command(cmd)] { return process::spawn(command); });
  auto child = co_await std::move(spawning);
  if (!child) co_return error::core_fail(CoreError::ProcessError{platform::error_string(child.error()), cmd.java});

  auto out = child->take_stdout();
  auto err = child->take_stderr();
  if (out) {
    auto reader = forward_output_lines(std::move(*out), sender.channel().sender(), OutputStream::standard_output);
    platform::runtime::spawn_detached(std::move(reader));
  }
  if (err) {
    auto reader = forward_output_lines(std::move(*err), std::move(sender), OutputStream::standard_error);
    platform::runtime::spawn_detached(std::move(reader));
  }
  co_return std::move(*child);
}

}  // namespace corvane::launcher
