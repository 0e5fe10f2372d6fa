// Starting the game's Java process from a finished argument vector, and the
// readers that turn its two output pipes into launch events.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "corvane/error/core_error.hpp"
#include "corvane/launcher/launch_event.hpp"
#include "platform/process/child.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::launcher {

struct GameCommand {
  std::string java;                // the Java executable as text
  std::vector<std::string> args;   // everything after the executable
  std::filesystem::path game_dir;  // the working directory
  std::string access_token;        // hidden in the reported command line
};

enum class OutputStream { standard_output, standard_error };

// The platform command for the game: argv only, run in the game directory,
// standard input and environment inherited, both outputs piped, detached so
// the game outlives the launcher.
platform::process::Command game_process_command(const GameCommand& cmd);

// Sends the masked command line as one Output event (dropped when the channel
// is closed), starts the process, and hands its standard output and standard
// error to two detached reader tasks. ProcessError when it cannot start.
platform::runtime::Task<error::CoreResult<platform::process::Child>> start_game(GameCommand cmd, LaunchSender sender);

// Sends every line of `pipe` as Output or ErrorOutput, waiting while the
// channel is full. Ill-formed UTF-8 is replaced and reading goes on; an
// over-long line arrives in capped pieces. Ends at the end of the stream or
// at a read error, then closes the pipe and drops the sender.
platform::runtime::Task<void> forward_output_lines(platform::process::OutputPipe pipe, LaunchSender sender,
                                                   OutputStream stream);

}  // namespace corvane::launcher
