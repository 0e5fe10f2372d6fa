#include "platform/shell/single_instance.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::shell {

// The program's own connection to the session bus, and its object there
// while it holds the id.
struct SingleInstance::Registration {
  GDBusConnection* bus = nullptr;
  std::vector<guint> objects;  // one registration per interface
  ~Registration() {
    if (!bus) return;
    for (guint object : objects) g_dbus_connection_unregister_object(bus, object);
    g_dbus_connection_close(bus, nullptr, nullptr, nullptr);
    g_object_unref(bus);
  }
};

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// How slowly the bus has answered so far: the longest of its answers.
struct Pace {
  milliseconds slowest{0};
  void answered_since(Clock::time_point asked) {
    slowest = std::max(slowest, std::chrono::duration_cast<milliseconds>(Clock::now() - asked));
  }
};

// The connection, and how slowly the bus answered while it was made.
struct Connected {
  GDBusConnection* bus = nullptr;
  Pace pace;
};

std::string take_message(GError* error) {
  std::string why = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return why;
}

Error bus_silent() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string where = address && *address ? std::string(" at ") + address : std::string();
  return Error("the session bus" + where + " does not answer").with_detail(SingleInstance::BusSilent{});
}

// A call's failure: a bus that let the bound pass without a word is silent,
// any other failure says its own words.
Error call_failure(GError* error) {
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
    g_error_free(error);
    return bus_silent();
  }
  return Error(take_message(error));
}

int timeout_ms(milliseconds bound) { return static_cast<int>(bound.count()); }

// What the running copy answers on the bus, as a GApplication does: the
// request to come to the front ("Activate"), and the (empty) list of its
// actions that a GApplication starting later asks for before it sends that
// request.
constexpr const char* kInterfaces = R"(<node>
  <interface name="org.gtk.Application">
    <method name="Activate"><arg type="a{sv}" name="platform_data" direction="in"/></method>
  </interface>
  <interface name="org.gtk.Actions">
    <method name="DescribeAll"><arg type="a{s(bgav)}" name="descriptions" direction="out"/></method>
  </interface>
</node>)";

// The object path a GApplication uses for `app_id`: "/" and the id with its
// dots made slashes and its dashes underscores.
std::string object_path(const std::string& app_id) {
  std::string path = "/" + app_id;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

// A method call to the object; its parameters are GDBus's.
// NOLINTNEXTLINE(readability-function-size): the eight parameters of GDBusInterfaceMethodCallFunc
void handle_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                 GDBusMethodInvocation* invocation, gpointer data) {
  if (std::string_view(method) == "DescribeAll") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@a{s(bgav)})", g_variant_new_array(G_VARIANT_TYPE("{s(bgav)}"), nullptr, 0)));
    return;
  }
  // Answered first: the later start ends at once, while the window comes
  // to the front.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  auto* raise = static_cast<std::function<void()>*>(data);
  if (*raise) (*raise)();
}

// The bus's next line of the handshake (up to "\r\n"), each read waited for
// `bound` at most: a bus that answers slowly is waited for as long as it
// keeps answering, one that falls silent for the bound is named.
Result<std::string> read_line(GSocket* socket, milliseconds bound) {
  std::string line;
  char buffer[256];
  while (line.find("\r\n") == std::string::npos) {
    if (line.size() > 16384) return fail("the session bus sent no line end in its handshake");
    GError* error = nullptr;
    if (!g_socket_condition_timed_wait(socket, G_IO_IN, static_cast<gint64>(bound.count()) * 1000, nullptr, &error))
      return fail(call_failure(error));
    const gssize got = g_socket_receive(socket, buffer, sizeof buffer, nullptr, &error);
    if (got < 0) return fail(take_message(error));
    if (got == 0) return fail("the session bus closed the connection");
    line.append(buffer, static_cast<std::size_t>(got));
  }
  return line.substr(0, line.find("\r\n"));
}

Result<void> send_text(GSocket* socket, std::string_view text) {
  while (!text.empty()) {
    GError* error = nullptr;
    const gssize sent = g_socket_send(socket, text.data(), text.size(), nullptr, &error);
    if (sent < 0) return fail(take_message(error));
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

// A connection of this program's own to the session bus, every answer of
// the bus waited for `bound` at most: the authentication (EXTERNAL, the
// credentials the kernel gives the bus) and the bus's hello, each of its
// steps on its own. The toolkit's shared connection would wait on the
// whole handshake with no bound, so it is not used here.
Result<Connected> connect_bus(milliseconds bound) {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) return fail(take_message(error));
  GIOStream* stream = g_dbus_address_get_stream_sync(address, nullptr, nullptr, &error);
  g_free(address);
  if (!stream) return fail(take_message(error));
  std::unique_ptr<GIOStream, decltype(&g_object_unref)> held(stream, &g_object_unref);
  if (!G_IS_SOCKET_CONNECTION(stream)) return fail("the session bus is not reached through a socket");
  GSocket* socket = g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream));

  // The user id, in decimal, as hex of its digits.
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string user;
  for (unsigned char c : std::to_string(::getuid())) {
    user += kHex[c >> 4];
    user += kHex[c & 0xf];
  }
  Pace pace;
  auto asked = Clock::now();
  TRY(send_text(socket, std::string(1, '\0') + "AUTH EXTERNAL " + user + "\r\n"));
  auto answer = TRY(read_line(socket, bound));
  pace.answered_since(asked);
  if (!answer.starts_with("OK ")) return fail("the session bus refused the connection: " + answer);
  TRY(send_text(socket, "BEGIN\r\n"));

  GDBusConnection* bus = g_dbus_connection_new_sync(stream, nullptr, G_DBUS_CONNECTION_FLAGS_NONE, nullptr, nullptr,
                                                    &error);
  if (!bus) return fail(take_message(error));
  std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> connection(bus, &g_object_unref);
  asked = Clock::now();
  GVariant* hello = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "Hello", nullptr, G_VARIANT_TYPE("(s)"),
                                                G_DBUS_CALL_FLAGS_NONE, timeout_ms(bound), nullptr, &error);
  if (!hello) return fail(call_failure(error));
  g_variant_unref(hello);
  pace.answered_since(asked);
  return Connected{connection.release(), pace};
}

}  // namespace

SingleInstance::SingleInstance() : registration_(std::make_unique<Registration>()) {}

Result<std::unique_ptr<SingleInstance>> SingleInstance::start(const std::string& app_id, Bounds bounds) {
  if (!g_application_id_is_valid(app_id.c_str())) return fail("invalid application id: " + app_id);
  const std::string context = "cannot register " + app_id + " on the session bus";
  auto connected = connect_bus(bounds.bus);
  if (!connected) return fail(connected.error().context(context));
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  GDBusConnection* bus = connected->bus;
  self->registration_->bus = bus;
  const std::string path = object_path(app_id);

  // The object is there before the id is asked for, so a later start that
  // finds the id taken finds the object too.
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaces, &error);
  if (!node) return fail(context + ": " + take_message(error));
  static const GDBusInterfaceVTable vtable{&handle_call, nullptr, nullptr, {}};
  for (GDBusInterfaceInfo** interface = node->interfaces; *interface && !error; ++interface) {
    const guint id = g_dbus_connection_register_object(bus, path.c_str(), *interface, &vtable, &self->raise_, nullptr,
                                                       &error);
    if (id != 0) self->registration_->objects.push_back(id);
  }
  g_dbus_node_info_unref(node);
  if (error) return fail(context + ": " + take_message(error));

  // Asked not to queue: the id is this process's now, or another's.
  constexpr guint32 kDoNotQueue = 4;
  constexpr guint32 kPrimaryOwner = 1;
  constexpr guint32 kAlreadyOwner = 4;
  const auto asked = Clock::now();
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", app_id.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      timeout_ms(bounds.bus), nullptr, &error);
  if (!reply) return fail(call_failure(error).context(context));
  connected->pace.answered_since(asked);
  guint32 owned = 0;
  g_variant_get(reply, "(u)", &owned);
  g_variant_unref(reply);
  if (owned == kPrimaryOwner || owned == kAlreadyOwner) return self;

  // Another process holds the id: it is asked to bring its window to the
  // front, and its answer waited for. The request and the answer each
  // travel the bus, so a slow bus's pace counts twice beside the holder's
  // own bound.
  const milliseconds wait = bounds.answer + 2 * connected->pace.slowest;
  GVariant* raised = g_dbus_connection_call_sync(
      bus, app_id.c_str(), path.c_str(), "org.gtk.Application", "Activate",
      g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, timeout_ms(wait), nullptr, &error);
  // Whatever its answer, no later start is sent to this process.
  self->registration_.reset(new Registration());
  if (raised) {
    g_variant_unref(raised);
    self->role_ = Role::kHandedOver;
    return self;
  }
  if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return fail(context + ": " + take_message(error));
  // The holder of the id is there but says nothing: this process goes on
  // as one of its own.
  g_error_free(error);
  self->role_ = Role::kOnItsOwn;
  return self;
}

// The object goes first: no request reaches a raise handler that is gone.
SingleInstance::~SingleInstance() { registration_.reset(); }

}  // namespace platform::shell
