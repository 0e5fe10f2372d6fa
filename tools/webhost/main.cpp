// webhost: serves the real page and its command channel on 127.0.0.1 so a
// browser can drive the page against the real back end.
//
// The first line on stdout is "listening http://127.0.0.1:PORT/". Then every
// link the page asks the system to open is written as {"open_url": "..."},
// and every window command it calls as {"window": NAME} (answered as
// without a window).
// Each stdin line {"event": NAME, "payload": VALUE} is sent to the page as
// that event, as a command body would emit it, so tests can drive listeners.
// A stdin line {"pick": PATH} or {"pick": null} sets what later file pickers
// answer (--pick is the answer until then).
// Runs until SIGINT or SIGTERM.
//
// Options:
//   --port N          listen on port N instead of an ephemeral one
//   --pick FILE       every file picker answers FILE (default: cancelled)
//   --endpoints FILE  a JSON object of outside-service addresses
#include "app/dispatcher.hpp"
#include "app/endpoints.hpp"
#include "app_context/app_context.hpp"
#include "platform/process/open_files.hpp"
#include "commands/command_list.hpp"
#include "common/endpoints_file.hpp"
#include "host.hpp"
#include "platform/json/decoder.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"
#include "web_app.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

int usage() {
  std::fputs("usage: webhost [--port N] [--pick FILE] [--endpoints FILE]\n", stderr);
  return 2;
}

// Reads event lines from stdin until it ends; bad lines are reported on
// stderr and skipped.
void emit_from_stdin(std::shared_ptr<tarnavel::tools::WebApp> app) {
  std::string text;
  while (std::getline(std::cin, text)) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto line = platform::json::parse(text);
    if (const platform::json::Value* pick = line ? line->find("pick") : nullptr) {
      if (pick->is_null()) {
        app->set_pick(std::nullopt);
        continue;
      }
      if (pick->is_string()) {
        app->set_pick(*pick->if_string());
        continue;
      }
    }
    const platform::json::Value* event = line ? line->find("event") : nullptr;
    if (!event || !event->is_string()) {
      std::fprintf(stderr,
                   "webhost: stdin line is neither {\"event\": NAME, \"payload\": VALUE} nor {\"pick\": PATH}\n");
      continue;
    }
    const platform::json::Value* payload = line->find("payload");
    app->emit(*event->if_string(), payload ? platform::json::write(*payload) : std::string("null"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  platform::process::raise_open_file_limit();
  tarnavel::app::Endpoints endpoints = tarnavel::app::production_endpoints();
  std::optional<std::string> pick;
  std::uint16_t port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    std::string value = argv[++i];
    if (arg == "--endpoints") {
      auto loaded = tarnavel::tools::load_endpoints("webhost", value);
      if (!loaded) return 2;
      endpoints = std::move(*loaded);
    } else if (arg == "--pick") {
      pick = value;
    } else if (arg == "--port") {
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (ec != std::errc() || end != value.data() + value.size()) return usage();
    } else {
      return usage();
    }
  }

  auto context = tarnavel::app_context::build_app_context();
  if (!context) {
    std::fprintf(stderr, "webhost: %s\n", platform::error_string(context.error()).c_str());
    return 1;
  }
  tarnavel::tools::LineOutput out(stdout);
  auto app = std::make_shared<tarnavel::tools::WebApp>(out, pick);
  const tarnavel::app::CommandTable table = tarnavel::commands::build_command_table(endpoints);

  boost::asio::io_context io(1);
  tarnavel::tools::WebHost host(io, *context, table, app);
  app->set_broadcast(
      [&host](std::string event, std::string payload) { host.broadcast(std::move(event), std::move(payload)); });
  // Window commands fail here for want of a window; the line shows the
  // page asked for them.
  auto window_calls = [&out](const std::string& name) {
    if (name == "close_window" || name == "minimize_window" || name == "toggle_maximize_window" ||
        name == "start_dragging")
      out.line(platform::json::write(
          platform::json::Value(platform::json::Object{{"window", platform::json::Value(name)}})));
  };
  auto bound = host.start({port, window_calls});
  if (!bound) {
    std::fprintf(stderr, "webhost: %s\n", platform::error_string(bound.error()).c_str());
    return 1;
  }
  out.line("listening http://127.0.0.1:" + std::to_string(*bound) + "/");

  std::thread(emit_from_stdin, app).detach();

  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([](const boost::system::error_code&, int) {
    std::fflush(stdout);
    // Commands may still be running on the runtime's threads; nothing here
    // needs an orderly teardown.
    std::_Exit(0);
  });
  io.run();
  return 0;
}
