#include <gio/gio.h>
#include <libsecret/secret.h>

#include <optional>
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

constexpr const char* secret_service_name = "org.freedesktop.secrets";

// Whether the session bus has an owner for the Secret Service name; nullopt when the bus itself
// cannot be reached or started.
std::optional<bool> secret_service_owned() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return std::nullopt;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", secret_service_name), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return std::nullopt;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

// No keyring: the session bus cannot be reached or started, or no service owns or can start the
// Secret Service. Anything a running service answers is its own failure, whatever the error's
// name: GIO files unregistered D-Bus error names under its own domain, so domains alone cannot
// tell the two apart, and the bus is asked instead.
bool store_unavailable(const GError* error) {
    if (!error) return false;
    const auto owned = secret_service_owned();
    if (!owned) return true;
    // GIO's domain by its registered name, as libsecret's errors carry it.
    if (*owned || error->domain != g_quark_from_static_string("g-dbus-error-quark")) return false;
    switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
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
