#include <libsecret/secret.h>

#include <string>

#include "platform/credential_store.h"

namespace velmo::platform {

namespace {

const SecretSchema* velmo_schema() {
    static const SecretSchema schema = {"org.velmo.Credential",
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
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
    return &schema;
}

// The bus could not be reached or started, or no service owns or can start the Secret Service.
bool store_unavailable(const GError* error) {
    if (!error) return false;
    // GIO's domains by their registered names: GIO itself is loaded only when first used.
    if (error->domain == g_quark_from_static_string("g-io-error-quark") ||
        error->domain == G_SPAWN_ERROR)
        return true;
    if (error->domain != g_quark_from_static_string("g-dbus-error-quark")) return false;
    switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_FILE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_FAILED:
            return true;
        default:
            return false;
    }
}

CredentialStoreError take_error(GError* error) {
    CredentialStoreError result{
        error && error->message ? error->message : "unknown Secret Service error",
        store_unavailable(error)};
    if (error) g_error_free(error);
    return result;
}

}  // namespace

std::expected<std::optional<std::string>, CredentialStoreError> SecretServiceCredentialStore::read(
    std::string_view service, std::string_view account) {
    const std::string service_text(service);
    const std::string account_text(account);
    GError* error = nullptr;
    gchar* secret =
        secret_password_lookup_sync(velmo_schema(), nullptr, &error, "service",
                                    service_text.c_str(), "account", account_text.c_str(), nullptr);
    if (error) return std::unexpected(take_error(error));
    if (!secret) return std::optional<std::string>{};
    std::string value(secret);
    secret_password_free(secret);
    return std::optional<std::string>{std::move(value)};
}

std::expected<void, CredentialStoreError> SecretServiceCredentialStore::write(
    std::string_view service, std::string_view account, std::string_view secret) {
    const std::string service_text(service);
    const std::string account_text(account);
    const std::string secret_text(secret);
    const std::string label = "Velmo: " + service_text + " / " + account_text;
    GError* error = nullptr;
    gboolean stored = secret_password_store_sync(
        velmo_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret_text.c_str(), nullptr,
        &error, "service", service_text.c_str(), "account", account_text.c_str(), nullptr);
    if (error || !stored) return std::unexpected(take_error(error));
    return {};
}

std::expected<void, CredentialStoreError> SecretServiceCredentialStore::remove(
    std::string_view service, std::string_view account) {
    const std::string service_text(service);
    const std::string account_text(account);
    GError* error = nullptr;
    // False without an error means there was nothing to delete, which counts as deleted.
    secret_password_clear_sync(velmo_schema(), nullptr, &error, "service", service_text.c_str(),
                               "account", account_text.c_str(), nullptr);
    if (error) return std::unexpected(take_error(error));
    return {};
}

std::shared_ptr<CredentialStore> system_credential_store() {
    static const std::shared_ptr<CredentialStore> store =
        std::make_shared<SecretServiceCredentialStore>();
    return store;
}

}  // namespace velmo::platform
