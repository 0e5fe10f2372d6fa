#include "app/keyring/secret_service_store.hpp"

#include <libsecret/secret.h>

#include <string>

namespace tarnavel::app {

namespace {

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

// A D-Bus or service failure: the store could not be reached or refused.
platform::Error storage_error(GError* error) {
  std::string message = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return credential_error(CredentialErrorKind::no_storage_access, message);
}

class SecretServiceStore final : public CredentialStore {
 public:
  platform::Result<std::string> get(std::string_view name) override {
    std::string entry(name);
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "service", kService.c_str(), "entry",
                                               entry.c_str(), nullptr);
    if (error) return std::unexpected(storage_error(error));
    if (!value) return std::unexpected(credential_error(CredentialErrorKind::no_entry));
    std::string out(value);
    secret_password_free(value);
    if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr))
      return std::unexpected(credential_error(CredentialErrorKind::bad_encoding));
    return out;
  }

  platform::Result<void> set(std::string_view name, std::string_view value) override {
    // libsecret takes the secret as a C string: a NUL would silently cut it
    // short, so such a value is refused before anything is stored.
    if (value.find('\0') != std::string_view::npos)
      return std::unexpected(credential_error(CredentialErrorKind::invalid, name,
                                              "it holds a NUL character, which the store cannot keep"));
    std::string entry(name);
    std::string secret(value);
    std::string label = "Tarnavel: " + entry;
    GError* error = nullptr;
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                             nullptr, &error, "service", kService.c_str(), "entry", entry.c_str(),
                                             nullptr);
    if (error) return std::unexpected(storage_error(error));
    if (!ok) return std::unexpected(credential_error(CredentialErrorKind::platform_failure, "the item was not stored"));
    return {};
  }

  platform::Result<void> remove(std::string_view name) override {
    std::string entry(name);
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service", kService.c_str(), "entry",
                                                  entry.c_str(), nullptr);
    if (error) return std::unexpected(storage_error(error));
    if (!removed) return std::unexpected(credential_error(CredentialErrorKind::no_entry));
    return {};
  }

 private:
  const std::string kService{kCredentialService};
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_service_store() { return std::make_unique<SecretServiceStore>(); }

void install_secret_service_store() { set_credential_store_factory(make_secret_service_store); }

}  // namespace tarnavel::app
