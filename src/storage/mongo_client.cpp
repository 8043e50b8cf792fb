/*
 * Builds a MongoDB client from prepared options and checks that a server answers it. The work
 * passes through one parsed mongoc_uri_t: credential, TLS, application name and time limits are
 * written onto it, and the client is then created from the result. That order matters, because the
 * client takes its settings from the URI at creation and later changes to the URI do not reach it.
 * Failures travel up as DbError values.
 */
#include "storage/mongo_client.h"

#include <mongoc/mongoc.h>

#include <mutex>
#include <string>

#include "db/mongo/error_message.h"

namespace velmo::storage {
namespace {

using db::driver::DbError;

// Lets unique_ptr free the parsed URI on the early returns as well as after success.
struct UriDeleter {
    void operator()(mongoc_uri_t* uri) const { mongoc_uri_destroy(uri); }
};
using UriPtr = std::unique_ptr<mongoc_uri_t, UriDeleter>;

// mongoc_init() has to run before other library calls; call_once makes concurrent first callers
// wait until it has finished.
void init_library_once() {
    static std::once_flag once;
    std::call_once(once, [] { mongoc_init(); });
}

DbError library_failure(const bson_error_t& error) {
    return DbError::connection(db::mongo::error_message(error));
}

// Takes the name of the setting, not its value, so a refused password does not end up in the
// message.
DbError setting_refused(const char* what) {
    return DbError::connection(std::string("MongoDB client refused the ") + what + " setting");
}

std::expected<void, DbError> apply_credential(mongoc_uri_t* uri,
                                              const MongoCredential& credential) {
    // The typed credential replaces whatever the connection string carried.
    if (!mongoc_uri_set_username(uri, credential.user.c_str()))
        return std::unexpected(setting_refused("user"));
    // An absent password or source skips the setter, which leaves that part of the URI as it was
    // parsed.
    if (credential.password && !mongoc_uri_set_password(uri, credential.password->c_str()))
        return std::unexpected(setting_refused("password"));
    if (credential.source && !mongoc_uri_set_auth_source(uri, credential.source->c_str()))
        return std::unexpected(setting_refused("auth source"));
    return {};
}

// AsUri and Off return from inside the switch, so the client certificate below it is applied just
// for the two modes that turn TLS on here.
std::expected<void, DbError> apply_tls(mongoc_uri_t* uri, const MongoClientOptions& options) {
    switch (options.tls) {
        case MongoTls::AsUri:
            return {};
        case MongoTls::Off:
            mongoc_uri_set_option_as_bool(uri, MONGOC_URI_TLS, false);
            return {};
        case MongoTls::AllowInvalid:
            mongoc_uri_set_option_as_bool(uri, MONGOC_URI_TLS, true);
            mongoc_uri_set_option_as_bool(uri, MONGOC_URI_TLSALLOWINVALIDCERTIFICATES, true);
            break;
        case MongoTls::Verified:
            mongoc_uri_set_option_as_bool(uri, MONGOC_URI_TLS, true);
            if (options.ca_file &&
                !mongoc_uri_set_option_as_utf8(uri, MONGOC_URI_TLSCAFILE,
                                               options.ca_file->string().c_str()))
                return std::unexpected(setting_refused("CA file"));
            break;
    }
    if (options.certificate_key_file &&
        !mongoc_uri_set_option_as_utf8(uri, MONGOC_URI_TLSCERTIFICATEKEYFILE,
                                       options.certificate_key_file->string().c_str()))
        return std::unexpected(setting_refused("client certificate"));
    return {};
}

}  // namespace

std::expected<MongoClientHandle, DbError> mongo_client_from_options(
    const MongoClientOptions& options) {
    init_library_once();
    bson_error_t error;
    // Over a tunnel the string already names the tunnel's one local address.
    UriPtr uri(mongoc_uri_new_with_error(options.uri.c_str(), &error));
    if (!uri) return std::unexpected(library_failure(error));
    if (options.direct_connection)
        mongoc_uri_set_option_as_bool(uri.get(), MONGOC_URI_DIRECTCONNECTION, true);
    if (options.credential) {
        if (auto applied = apply_credential(uri.get(), *options.credential); !applied)
            return std::unexpected(applied.error());
    }
    if (auto applied = apply_tls(uri.get(), options); !applied)
        return std::unexpected(applied.error());
    mongoc_uri_set_appname(uri.get(), options.app_name.c_str());
    // Both limits together make an unreachable server fail within about the time limit.
    mongoc_uri_set_option_as_int32(
        uri.get(), MONGOC_URI_SERVERSELECTIONTIMEOUTMS,
        static_cast<std::int32_t>(options.server_selection_timeout.count()));
    mongoc_uri_set_option_as_int32(uri.get(), MONGOC_URI_CONNECTTIMEOUTMS,
                                   static_cast<std::int32_t>(options.connect_timeout.count()));

    // Creating the client does not contact a server; an unreachable host or a refused login shows
    // up with the first command.
    mongoc_client_t* client = mongoc_client_new_from_uri_with_error(uri.get(), &error);
    if (!client) return std::unexpected(library_failure(error));
    // With this error version, server errors arrive under their own domain, so their codes cannot
    // be confused with the library's.
    mongoc_client_set_error_api(client, MONGOC_ERROR_API_VERSION_2);
    // The deleter is fixed here, where the library header is included, so holders need just the
    // forward declaration. Sharing the handle does not make the client usable from two threads at
    // once.
    return MongoClientHandle(client, [](mongoc_client_t* c) { mongoc_client_destroy(c); });
}

std::expected<MongoClientHandle, DbError> connect_mongo_client(
    const MongoConnectSettings& settings) {
    auto options = mongo_client_options(settings);
    if (!options) return std::unexpected(options.error());
    auto client = mongo_client_from_options(*options);
    if (!client) return client;

    bson_t* ping = BCON_NEW("ping", BCON_INT32(1));
    bson_error_t error;
    const bool answered =
        mongoc_client_command_simple(client->get(), "admin", ping, nullptr, nullptr, &error);
    // The command document belongs to this function and is freed before the result is checked, so
    // both outcomes release it.
    bson_destroy(ping);
    if (!answered) return std::unexpected(library_failure(error));
    return client;
}

}  // namespace velmo::storage
