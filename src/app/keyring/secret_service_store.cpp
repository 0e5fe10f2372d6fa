#include "app/keyring/secret_service_store.hpp"

#include <dlfcn.h>
#include <libsecret/secret.h>

#include <string>

namespace tarnavel::app {

namespace {

// libsecret, and with it GLib and the rest of the desktop's stack, is loaded
// the first time a credential is asked for, not when the program starts:
// most runs (a Play, a status check) never touch the store, and loading a
// dozen libraries costs every start. The calls below go through these.
struct Secret {
  gchar* (*lookup_sync)(const SecretSchema*, GCancellable*, GError**, ...) = nullptr;
  gboolean (*store_sync)(const SecretSchema*, const gchar*, const gchar*, const gchar*, GCancellable*, GError**,
                         ...) = nullptr;
  gboolean (*clear_sync)(const SecretSchema*, GCancellable*, GError**, ...) = nullptr;
  void (*password_free)(gchar*) = nullptr;
  void (*error_free)(GError*) = nullptr;
  gboolean (*utf8_validate)(const gchar*, gssize, const gchar**) = nullptr;
  GQuark (*io_error_quark)() = nullptr;
  GQuark (*dbus_error_quark)() = nullptr;
  GDBusConnection* (*bus_get_sync)(GBusType, GCancellable*, GError**) = nullptr;
  void (*object_unref)(gpointer) = nullptr;
  std::string failure;
  bool missing = false;  // libsecret is not installed
};

template <class F>
bool bind(void* library, const char* name, F& out) {
  out = reinterpret_cast<F>(::dlsym(library, name));
  return out != nullptr;
}

const Secret& secret() {
  static const Secret loaded = [] {
    Secret s;
    void* library = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = ::dlerror();
      s.failure = std::string("cannot load libsecret: ") + (why ? why : "unknown error");
      s.missing = true;
      return s;
    }
    // The library stays loaded for the life of the process.
    if (!bind(library, "secret_password_lookup_sync", s.lookup_sync) ||
        !bind(library, "secret_password_store_sync", s.store_sync) ||
        !bind(library, "secret_password_clear_sync", s.clear_sync) ||
        !bind(library, "secret_password_free", s.password_free) || !bind(library, "g_error_free", s.error_free) ||
        !bind(library, "g_utf8_validate", s.utf8_validate) || !bind(library, "g_io_error_quark", s.io_error_quark) ||
        !bind(library, "g_dbus_error_quark", s.dbus_error_quark) || !bind(library, "g_bus_get_sync", s.bus_get_sync) ||
        !bind(library, "g_object_unref", s.object_unref))
      s.failure = "libsecret lacks a function this program calls";
    return s;
  }();
  return loaded;
}

// The store's functions, or why they cannot be had.
platform::Result<const Secret*> loaded_secret() {
  const Secret& s = secret();
  // Without libsecret there is no keyring this program can use.
  if (s.missing) return std::unexpected(credential_error(CredentialErrorKind::no_keyring));
  if (!s.failure.empty()) return std::unexpected(credential_error(CredentialErrorKind::no_storage_access, s.failure));
  return &s;
}

const SecretSchema* schema() {
  static const SecretSchema s = {"com.selvo.tarnavel.Entry",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {
                                     {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                 },
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// Whether the call gave up waiting for the Secret Service: the D-Bus call's
// own time-out (a service whose activation never ends, a keyring that never
// answers), or the bus's time-out for the activation.
bool timed_out(const GError* error) {
  const Secret& s = secret();
  return (error->domain == s.io_error_quark() && error->code == G_IO_ERROR_TIMED_OUT) ||
         (error->domain == s.dbus_error_quark() && error->code == G_DBUS_ERROR_TIMED_OUT);
}

// Whether the desktop has no Secret Service at all (a minimal desktop):
// nothing owns its name and no service file offers it, or there is no
// session bus to ask. A failure that is not the bus's own is judged by
// connecting to the session bus, once the call has failed.
bool no_service(const GError* error) {
  const Secret& s = secret();
  if (error->domain == s.dbus_error_quark()) return error->code == G_DBUS_ERROR_SERVICE_UNKNOWN;
  GError* bus_error = nullptr;
  GDBusConnection* bus = s.bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error);
  if (bus) {
    s.object_unref(bus);
    return false;
  }
  if (bus_error) s.error_free(bus_error);
  return true;
}

// A D-Bus or service failure: the store could not be reached or refused. One
// that did not answer in time, and a desktop without a keyring, are told
// apart by their kinds.
platform::Error storage_error(GError* error) {
  if (!error) return credential_error(CredentialErrorKind::no_storage_access, "unknown error");
  bool silent = timed_out(error);
  bool absent = no_service(error);
  std::string message = error->message ? error->message : "unknown error";
  secret().error_free(error);
  if (silent) return credential_error(CredentialErrorKind::no_answer);
  if (absent) return credential_error(CredentialErrorKind::no_keyring);
  return credential_error(CredentialErrorKind::no_storage_access, message);
}

// libsecret's calls wait for their answer in a main context of their own,
// made for each call and pushed as the calling thread's default while it
// lasts: they need no loop run by anyone else, and run on the credential
// store's own thread (credentials_thread.hpp), never on the window's.
class SecretServiceStore final : public CredentialStore {
 public:
  platform::Result<std::string> get(std::string_view name) override {
    auto lib = loaded_secret();
    if (!lib) return std::unexpected(std::move(lib).error());
    std::string entry(name);
    GError* error = nullptr;
    gchar* value = (*lib)->lookup_sync(schema(), nullptr, &error, "service", service_.c_str(), "entry", entry.c_str(),
                                       nullptr);
    if (error) return std::unexpected(storage_error(error));
    if (!value) return std::unexpected(credential_error(CredentialErrorKind::no_entry));
    std::string out(value);
    (*lib)->password_free(value);
    if (!(*lib)->utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr))
      return std::unexpected(credential_error(CredentialErrorKind::bad_encoding));
    return out;
  }

  platform::Result<void> set(std::string_view name, std::string_view value) override {
    // libsecret takes the secret as a C string: a NUL would silently cut it
    // short, so such a value is refused before anything is stored.
    if (value.find('\0') != std::string_view::npos)
      return std::unexpected(credential_error(CredentialErrorKind::invalid, name,
                                              "it holds a NUL character, which the store cannot keep"));
    auto lib = loaded_secret();
    if (!lib) return std::unexpected(std::move(lib).error());
    std::string entry(name);
    std::string password(value);
    std::string label = "Tarnavel: " + entry;
    GError* error = nullptr;
    gboolean ok = (*lib)->store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr,
                                     &error, "service", service_.c_str(), "entry", entry.c_str(), nullptr);
    if (error) return std::unexpected(storage_error(error));
    if (!ok) return std::unexpected(credential_error(CredentialErrorKind::platform_failure, "the item was not stored"));
    return {};
  }

  platform::Result<void> remove(std::string_view name) override {
    auto lib = loaded_secret();
    if (!lib) return std::unexpected(std::move(lib).error());
    std::string entry(name);
    GError* error = nullptr;
    gboolean removed = (*lib)->clear_sync(schema(), nullptr, &error, "service", service_.c_str(), "entry",
                                          entry.c_str(), nullptr);
    if (error) return std::unexpected(storage_error(error));
    if (!removed) return std::unexpected(credential_error(CredentialErrorKind::no_entry));
    return {};
  }

 private:
  const std::string service_{kCredentialService};
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_service_store() { return std::make_unique<SecretServiceStore>(); }

void install_secret_service_store() { set_credential_store_factory(make_secret_service_store); }

}  // namespace tarnavel::app
