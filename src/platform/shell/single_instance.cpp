#include "platform/shell/single_instance.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

namespace platform::shell {

struct SingleInstance::Registration {
  GApplication* app = nullptr;
  ~Registration() {
    if (app) g_object_unref(app);
  }
};

namespace {

using std::chrono::milliseconds;

// A connection whose handshake has gone quiet is not given up on at once:
// cancelled, a read ends promptly; this is how long that may take.
constexpr milliseconds kCancelGrace{1000};

void raise_window(GApplication*, gpointer data) {
  auto* raise = static_cast<std::function<void()>*>(data);
  if (*raise) (*raise)();
}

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

// The session bus's connection, made on a thread of its own so that a bus
// which takes the connection and then says nothing holds this thread for
// the bound only. The connection is the process's shared one, which the
// GApplication then uses as it is. A thread left behind after the bound
// drops what it gets.
struct BusConnect {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  GDBusConnection* bus = nullptr;
  GError* error = nullptr;
  GCancellable* cancel = g_cancellable_new();
  ~BusConnect() {
    if (bus) g_object_unref(bus);
    if (error) g_error_free(error);
    g_object_unref(cancel);
  }
};

Result<GDBusConnection*> connect_bus(milliseconds bound) {
  auto state = std::make_shared<BusConnect>();
  std::thread([state] {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, state->cancel, &error);
    std::lock_guard lock(state->mutex);
    state->bus = bus;
    state->error = error;
    state->done = true;
    state->changed.notify_all();
  }).detach();
  std::unique_lock lock(state->mutex);
  if (!state->changed.wait_for(lock, bound, [&] { return state->done; })) {
    lock.unlock();
    g_cancellable_cancel(state->cancel);
    lock.lock();
    state->changed.wait_for(lock, kCancelGrace, [&] { return state->done; });
  }
  if (!state->done) return fail(bus_silent());
  if (state->bus) return std::exchange(state->bus, nullptr);
  if (g_cancellable_is_cancelled(state->cancel)) return fail(bus_silent());
  return fail(take_message(std::exchange(state->error, nullptr)));
}

// Whether some process holds `name` on the bus, asked with the bound.
Result<bool> name_has_owner(GDBusConnection* bus, const std::string& name, milliseconds bound) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      static_cast<int>(bound.count()), nullptr, &error);
  if (!reply) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
      g_error_free(error);
      return fail(bus_silent());
    }
    return fail(take_message(error));
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

// Registers the application, the bus's and the holder's answers waited for
// the bound at most: GApplication asks them with no time limit of its own
// short of 25 s, so a watchdog cancels the registration once it is over.
bool register_within(GApplication* app, milliseconds bound, GError** error) {
  GCancellable* cancel = g_cancellable_new();
  std::mutex mutex;
  std::condition_variable changed;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, bound, [&] { return finished; })) g_cancellable_cancel(cancel);
  });
  const bool registered = g_application_register(app, cancel, error);
  {
    std::lock_guard lock(mutex);
    finished = true;
  }
  changed.notify_all();
  watchdog.join();
  g_object_unref(cancel);
  return registered;
}

}  // namespace

SingleInstance::SingleInstance() : registration_(std::make_unique<Registration>()) {}

Result<std::unique_ptr<SingleInstance>> SingleInstance::start(const std::string& app_id, Bounds bounds) {
  if (!g_application_id_is_valid(app_id.c_str())) return fail("invalid application id: " + app_id);
  const std::string context = "cannot register " + app_id + " on the session bus";
  auto bus = connect_bus(bounds.bus);
  if (!bus) return fail(bus.error().context(context));
  // Kept until the registration is over, so the shared connection is the
  // one the GApplication finds.
  std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> held(*bus, &g_object_unref);
  auto owned = name_has_owner(*bus, app_id, bounds.answer);
  if (!owned) return fail(owned.error().context(context));

  std::unique_ptr<SingleInstance> self(new SingleInstance());
  GApplication* app = g_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  self->registration_->app = app;
  g_signal_connect(app, "activate", G_CALLBACK(&raise_window), &self->raise_);
  GError* error = nullptr;
  if (!register_within(app, bounds.answer, &error)) {
    const bool unanswered = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    std::string why = take_message(error);
    if (!unanswered) return fail(context + ": " + why);
    if (!*owned) return fail(context + ": the session bus does not answer");
    // The holder of the id is there but says nothing: this process goes on
    // as one of its own, and no later start is sent to it.
    g_signal_handlers_disconnect_by_data(app, &self->raise_);
    g_object_unref(app);
    self->registration_->app = nullptr;
    self->role_ = Role::kOnItsOwn;
    return self;
  }
  if (g_application_get_is_remote(app)) {
    // The running copy gets the request as its "activate"; the call is sent
    // before this process goes.
    g_application_activate(app);
    if (GDBusConnection* connection = g_application_get_dbus_connection(app))
      g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    self->role_ = Role::kHandedOver;
  }
  return self;
}

SingleInstance::~SingleInstance() {
  if (registration_->app) g_signal_handlers_disconnect_by_data(registration_->app, &raise_);
}

}  // namespace platform::shell
