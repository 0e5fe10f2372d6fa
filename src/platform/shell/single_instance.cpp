#include "platform/shell/single_instance.hpp"

#include <gio/gio.h>

namespace platform::shell {

struct SingleInstance::Registration {
  GApplication* app = nullptr;
  ~Registration() {
    if (app) g_object_unref(app);
  }
};

namespace {

void raise_window(GApplication*, gpointer data) {
  auto* raise = static_cast<std::function<void()>*>(data);
  if (*raise) (*raise)();
}

}  // namespace

SingleInstance::SingleInstance() : registration_(std::make_unique<Registration>()) {}

Result<std::unique_ptr<SingleInstance>> SingleInstance::start(const std::string& app_id) {
  if (!g_application_id_is_valid(app_id.c_str())) return fail("invalid application id: " + app_id);
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  GApplication* app = g_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  self->registration_->app = app;
  g_signal_connect(app, "activate", G_CALLBACK(&raise_window), &self->raise_);
  GError* error = nullptr;
  if (!g_application_register(app, nullptr, &error)) {
    std::string why = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return fail("cannot register " + app_id + " on the session bus: " + why);
  }
  if (g_application_get_is_remote(app)) {
    // The running copy gets the request as its "activate"; the call is sent
    // before this process goes.
    g_application_activate(app);
    if (GDBusConnection* bus = g_application_get_dbus_connection(app))
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    self->handed_over_ = true;
  }
  return self;
}

SingleInstance::~SingleInstance() {
  if (registration_->app) g_signal_handlers_disconnect_by_data(registration_->app, &raise_);
}

}  // namespace platform::shell
