#include "host.hpp"

#include "page_script.hpp"
#include "platform/json/decoder.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"
#include "platform/shell/asset_server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <deque>
#include <optional>
#include <vector>

namespace tarnavel::tools {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace json = platform::json;
using tcp = asio::ip::tcp;

namespace {
// A call named "shell:app.name" is answered here as facility "app.name"; a name without the prefix
// goes to the dispatcher.
constexpr std::string_view kFacilityPrefix = "shell:";
constexpr std::string_view kDropped = "the command was dropped without an answer";
}  // namespace

// Held by shared pointer in the accept loop, the connections and posted broadcasts, so it can
// outlive the WebHost. The io_context, context and table are only borrowed and must outlive all of
// those holders.
struct WebHost::State {
  asio::io_context& io;
  const app_context::AppContext& context;
  const app::CommandTable& table;
  app::AppHandlePtr app;
  // Empty until start() has a listening socket to put here.
  std::optional<tcp::acceptor> acceptor;
  std::string origin;  // "http://127.0.0.1:PORT"
  std::shared_ptr<const platform::shell::AssetServer> assets;
  std::string script;
  std::vector<std::weak_ptr<IpcSession>> sessions;  // I/O thread only
  // Optional; told the name of each command just before dispatch, but not of facility calls.
  std::function<void(const std::string&)> on_call;
};

// One page's command socket. Writes are queued so replies and events go out
// one whole message at a time, in the order they were handed over.
class IpcSession : public std::enable_shared_from_this<IpcSession> {
 public:
  IpcSession(std::shared_ptr<WebHost::State> state, beast::tcp_stream stream)
      : state_(std::move(state)), ws_(std::move(stream)) {}

  asio::awaitable<void> run(http::request<http::string_body> request) {
    auto self = shared_from_this();
    // The caller has switched off the TCP stream's own timer, so from here these WebSocket
    // timeouts are what ends a dead connection.
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    beast::error_code ec;
    co_await ws_.async_accept(request, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    // Registered only after the handshake, so a broadcast never writes to a socket that is not
    // open yet.
    state_->sessions.push_back(self);
    beast::flat_buffer buffer;
    for (;;) {
      // A read appends to the buffer, so without this each message would arrive glued to the ones
      // before it.
      buffer.clear();
      co_await ws_.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      handle(beast::buffers_to_string(buffer.data()));
    }
    // Calls still running may answer after this point; send() then drops their replies.
    closed_ = true;
  }

  // Queues one text message. I/O thread only.
  void send(std::string text) {
    if (closed_) return;
    queue_.push_back(std::move(text));
    // Only a push onto an empty queue starts a write. With two or more entries a write is already
    // under way, and its completion handler takes the next one.
    if (queue_.size() == 1) write_next();
  }

 private:
  void write_next() {
    ws_.text(true);
    // The buffer only points at the front string, so that entry stays queued until the write
    // completes. The captured pointer keeps the session alive until then.
    ws_.async_write(asio::buffer(queue_.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
      self->queue_.pop_front();
      if (ec) {
        self->closed_ = true;
        self->queue_.clear();
        return;
      }
      if (!self->queue_.empty()) self->write_next();
    });
  }

  // Answers call `id` from any thread: "o" + result JSON, "e" + error text
  // or "f" + a failure as JSON.
  std::function<void(char, std::string)> tagged_replier(json::Value id) {
    // Weak, so a slow command does not keep a closed page's session alive; its reply is simply
    // dropped. The io_context is held by reference and must outlive every responder.
    std::weak_ptr<IpcSession> weak = weak_from_this();
    asio::io_context& io = state_->io;
    return [weak, &io, id = std::move(id)](char tag, std::string text) {
      json::Object reply{{"id", id}};
      // The tag and text travel as one JSON string: call 7 answered with null is sent as
      // {"id":7,"reply":"onull"}.
      reply.push_back("reply", json::Value(tag + text));
      asio::post(io, [weak, message = json::write(json::Value(std::move(reply)))]() mutable {
        if (auto self = weak.lock()) self->send(std::move(message));
      });
    };
  }

  // The two-outcome form, for answers that carry no structured failure.
  std::function<void(bool, std::string)> replier(json::Value id) {
    return [tagged = tagged_replier(std::move(id))](bool ok, std::string text) {
      tagged(ok ? 'o' : 'e', std::move(text));
    };
  }

  void handle(std::string text) {
    auto message = json::parse(text);
    if (!message || !message->is_object()) return;
    const json::Value* id = message->find("id");
    // Without an integer id no reply could be matched to a call, so the message is ignored. Later
    // errors are answered.
    if (!id || !id->is_integer()) return;
    auto reply = replier(*id);
    const json::Value* name = message->find("name");
    if (!name || !name->is_string()) return reply(false, "command name must be a string");
    std::string command = *name->if_string();
    if (command.starts_with(kFacilityPrefix)) return facility(command.substr(kFacilityPrefix.size()), reply);

    if (state_->on_call) state_->on_call(command);
    app::Call call;
    call.name = std::move(command);
    const json::Value* args = message->find("args");
    // The arguments arrive as a string that already holds JSON and are passed on unparsed. Without
    // such a string the call gets "{}", and the mere presence of "bytes" marks it as a bytes
    // payload.
    if (args && args->is_string()) {
      call.args_json = *args->if_string();
    } else {
      call.args_json = "{}";
      call.bytes_payload = message->find("bytes") != nullptr;
    }
    call.app = state_->app;
    // The dispatcher answers exactly once; an answer that never comes still
    // settles the page's promise when the last copy of the responder goes.
    struct Once {
      // Still set at destruction only if no answer came, because the first answer empties it.
      std::function<void(char, std::string)> reply;
      ~Once() {
        if (reply) reply('e', std::string(kDropped));
      }
    };
    // Shared because the responder may be copied: all copies use up the same reply, and the
    // destructor runs when the last one goes.
    auto once = std::make_shared<Once>();
    once->reply = tagged_replier(*id);
    call.respond = [once](app::Answer answer) {
      // Taking the function out leaves null behind, so a second answer does nothing.
      if (auto r = std::exchange(once->reply, nullptr)) {
        if (answer.ok)
          r('o', std::move(answer.value));
        else if (!answer.failure.empty())
          r('f', std::move(answer.failure));
        else
          r('e', std::move(answer.value));
      }
    };
    app::dispatch(state_->table, std::move(call));
  }

  // The shell's own facilities, as the window answers them; there is no
  // window here, so window queries fail as they do once the window is gone.
  void facility(const std::string& name, const std::function<void(bool, std::string)>& reply) {
    const auto& ctx = state_->context;
    // A successful reply must be JSON text, so plain strings are sent as quoted literals.
    auto quoted = [](std::string_view s) {
      std::string out;
      json::append_quoted(out, s);
      return out;
    };
    // The grant is checked before the name is recognised: an ungranted name is refused here, while
    // a granted one with no answer below falls through to the window error.
    if (ctx.capability.window_label != ctx.window.label || !ctx.capability.granted.contains(name))
      return reply(false, "shell facility `" + name + "` is not allowed for this window");
    // Nothing needs recording, since broadcast() sends every event to every open session.
    if (name == "event.listen" || name == "event.unlisten") return reply(true, "null");
    if (name == "app.name") return reply(true, quoted(ctx.identity.name));
    if (name == "app.version") return reply(true, quoted(ctx.identity.version));
    if (name == "app.identifier") return reply(true, quoted(ctx.identity.identifier));
    reply(false, "the window is gone");
  }

  std::shared_ptr<WebHost::State> state_;
  websocket::stream<beast::tcp_stream> ws_;
  // The front entry is the one being written; appending to a deque does not move it.
  std::deque<std::string> queue_;
  bool closed_ = false;
};

namespace {

using Response = http::response<http::string_body>;

Response plain(const http::request<http::string_body>& request, http::status status, std::string text) {
  Response res{status, request.version()};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.keep_alive(request.keep_alive());
  res.body() = std::move(text);
  res.prepare_payload();
  return res;
}

Response answer(const WebHost::State& state, const http::request<http::string_body>& request) {
  if (request.method() != http::verb::get && request.method() != http::verb::head)
    return plain(request, http::status::method_not_allowed, "only GET and HEAD are served\n");
  std::string_view target(request.target().data(), request.target().size());
  Response res{http::status::ok, request.version()};
  res.keep_alive(request.keep_alive());
  res.set(http::field::cache_control, "no-store");
  // The query and fragment are cut off for this comparison only, so the script path followed by
  // "?v=1" still matches; the asset server receives the whole target.
  if (target.substr(0, target.find_first_of("?#")) == kScriptPath) {
    res.set(http::field::content_type, "text/javascript; charset=utf-8");
    res.body() = state.script;
  } else {
    auto served = state.assets->serve(target);
    if (!served) return plain(request, http::status::not_found, platform::error_string(served.error()) + "\n");
    res.set(http::field::content_type, served->content_type);
    std::string body(served->body->begin(), served->body->end());
    // The page script goes only into bodies served with a content security policy; others are sent
    // unchanged.
    if (served->content_security_policy) {
      res.set("Content-Security-Policy", *served->content_security_policy);
      body = with_page_script(body);
    }
    res.body() = std::move(body);
  }
  res.prepare_payload();
  // Cleared after the payload is prepared, so a HEAD reply keeps the Content-Length that GET would
  // give.
  if (request.method() == http::verb::head) res.body().clear();
  return res;
}

asio::awaitable<void> serve_connection(std::shared_ptr<WebHost::State> state, tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  // Kept across rounds because a read may already have taken in the start of the next request.
  beast::flat_buffer buffer;
  for (;;) {
    http::request<http::string_body> request;
    // Renewed each round; the limit covers both reading the request and writing its response.
    stream.expires_after(std::chrono::seconds(60));
    beast::error_code ec;
    co_await http::async_read(stream, buffer, request, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    if (websocket::is_upgrade(request)) {
      std::string_view target(request.target().data(), request.target().size());
      std::string_view origin(request[http::field::origin].data(), request[http::field::origin].size());
      // Only the host's own page may drive the commands.
      if (target == kSocketPath && origin == state->origin) {
        // Otherwise the 60-second limit set above would cut off the long-lived socket.
        stream.expires_never();
        // The stream is moved into the session, so this coroutine must return afterwards without
        // touching it.
        auto session = std::make_shared<IpcSession>(state, std::move(stream));
        co_await session->run(std::move(request));
        co_return;
      }
      Response refused = plain(request, http::status::forbidden, "the command socket is for the page only\n");
      refused.keep_alive(false);
      co_await http::async_write(stream, refused, asio::redirect_error(asio::use_awaitable, ec));
      co_return;
    }
    Response res = answer(*state, request);
    co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || !res.keep_alive()) break;
  }
  beast::error_code ignored;
  // Closes only the sending side, so the client sees the end of the stream after the last
  // response.
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> accept_loop(std::shared_ptr<WebHost::State> state) {
  for (;;) {
    beast::error_code ec;
    tcp::socket socket = co_await state->acceptor->async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      // An aborted accept means the acceptor was closed or cancelled, which ends the loop. Other
      // errors cost one connection attempt, and the loop goes on.
      if (ec == asio::error::operation_aborted) co_return;
      continue;
    }
    // Each connection runs as its own coroutine, so a slow client does not hold up accepting.
    asio::co_spawn(state->io, serve_connection(state, std::move(socket)), asio::detached);
  }
}

}  // namespace

WebHost::WebHost(asio::io_context& io, const app_context::AppContext& context, const app::CommandTable& table,
                 app::AppHandlePtr app)
    : state_(std::make_shared<State>(State{io, context, table, std::move(app), {}, {}, {}, {}, {}, {}})) {}

WebHost::~WebHost() = default;

// Binds and listens before returning, so the caller gets those errors directly and nothing is
// spawned on failure. Port 0 lets the system choose, which is why the origin and policy are built
// from the port read back.
platform::Result<std::uint16_t> WebHost::start(HostOptions options) {
  beast::error_code ec;
  tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), options.port);
  tcp::acceptor acceptor(state_->io);
  if (acceptor.open(at.protocol(), ec); ec) return platform::fail("cannot open a socket: " + ec.message());
  // Must come before bind to have effect; it lets a restarted host take a port whose old
  // connections are still winding down.
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (acceptor.bind(at, ec); ec)
    return platform::fail("cannot listen on 127.0.0.1:" + std::to_string(options.port) + ": " + ec.message());
  if (acceptor.listen(asio::socket_base::max_listen_connections, ec); ec)
    return platform::fail("cannot listen: " + ec.message());
  std::uint16_t port = acceptor.local_endpoint().port();
  state_->acceptor.emplace(std::move(acceptor));
  state_->on_call = std::move(options.on_call);
  state_->origin = "http://127.0.0.1:" + std::to_string(port);
  // The page's policy has to name the socket's address, or the browser would block the connection.
  std::string policy = with_connect_source(state_->context.served_policy, "ws://127.0.0.1:" + std::to_string(port));
  state_->assets = std::make_shared<const platform::shell::AssetServer>(state_->context.assets, policy);
  state_->script = page_script();
  // Spawned last, once every field that a connection reads has been filled.
  asio::co_spawn(state_->io, accept_loop(state_), asio::detached);
  return port;
}

// Callable from other threads, since the sessions are touched only in the posted handler. The
// payload stays a string inside the message: {"a":1} is sent as "{\"a\":1}".
void WebHost::broadcast(std::string event, std::string payload_json) {
  json::Object message{{"event", json::Value(std::move(event))}};
  message.push_back("payload", json::Value(std::move(payload_json)));
  asio::post(state_->io, [state = state_, text = json::write(json::Value(std::move(message)))] {
    auto& sessions = state->sessions;
    // Finished sessions are removed here, at the next broadcast, and not when they close.
    std::erase_if(sessions, [](const std::weak_ptr<IpcSession>& w) { return w.expired(); });
    for (auto& weak : sessions)
      if (auto session = weak.lock()) session->send(text);
  });
}

}  // namespace tarnavel::tools
