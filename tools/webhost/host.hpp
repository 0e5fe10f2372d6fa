// The web host: one listener on 127.0.0.1 that serves the embedded page over
// HTTP and carries the page's commands and events over a WebSocket to the
// command dispatcher. Everything runs on one I/O thread; answers and events
// from other threads are posted to it.
#pragma once

#include "app/dispatcher.hpp"
#include "app_context/app_context.hpp"
#include "platform/error/error.hpp"

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tarnavel::tools {

class IpcSession;

struct HostOptions {
  std::uint16_t port = 0;  // 0: an ephemeral port
  // Told the name of every command a page calls, before it is dispatched.
  std::function<void(const std::string&)> on_call;
};

class WebHost {
 public:
  WebHost(boost::asio::io_context& io, const app_context::AppContext& context, const app::CommandTable& table,
          app::AppHandlePtr app);
  ~WebHost();

  // Binds 127.0.0.1 and starts accepting; returns the bound port.
  platform::Result<std::uint16_t> start(HostOptions options);

  // Sends an event to every connected page. Callable from any thread.
  void broadcast(std::string event, std::string payload_json);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tarnavel::tools
