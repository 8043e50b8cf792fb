#include "db/mongo/client_pool.h"

#include <mongoc/mongoc.h>

#include <mutex>
#include <utility>

#include "db/mongo/error_message.h"

namespace velmo::db::mongo {

namespace {

using driver::DbError;
using driver::MongoClientOptions;
using driver::MongoCredential;
using driver::MongoTls;

struct UriDeleter {
    void operator()(mongoc_uri_t* uri) const { mongoc_uri_destroy(uri); }
};
using UriPtr = std::unique_ptr<mongoc_uri_t, UriDeleter>;

void init_library_once() {
    static std::once_flag once;
    std::call_once(once, [] { mongoc_init(); });
}

DbError library_failure(const bson_error_t& error) {
    return DbError::connection(error_message(error));
}

DbError setting_refused(const char* what) {
    return DbError::connection(std::string("MongoDB client refused the ") + what + " setting");
}

std::expected<void, DbError> apply_credential(mongoc_uri_t* uri,
                                              const MongoCredential& credential) {
    std::optional<DbError> refused = driver::nul_in_setting("user", credential.user);
    if (!refused && credential.password)
        refused = driver::nul_in_setting("password", *credential.password);
    if (!refused && credential.source)
        refused = driver::nul_in_setting("auth source", *credential.source);
    if (refused) return std::unexpected(std::move(*refused));
    // The typed credential replaces whatever the connection string carried.
    if (!mongoc_uri_set_username(uri, credential.user.c_str()))
        return std::unexpected(setting_refused("user"));
    if (credential.password && !mongoc_uri_set_password(uri, credential.password->c_str()))
        return std::unexpected(setting_refused("password"));
    if (credential.source && !mongoc_uri_set_auth_source(uri, credential.source->c_str()))
        return std::unexpected(setting_refused("auth source"));
    return {};
}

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

PooledClient::PooledClient(PooledClient&& other) noexcept
    : pool_(other.pool_), client_(std::exchange(other.client_, nullptr)) {}

PooledClient::~PooledClient() {
    if (client_) mongoc_client_pool_push(pool_, client_);
}

ClientPool::~ClientPool() {
    mongoc_client_pool_destroy(pool_);
}

PooledClient ClientPool::lease() const {
    return PooledClient(pool_, mongoc_client_pool_pop(pool_));
}

std::expected<std::shared_ptr<ClientPool>, DbError> ClientPool::create(
    const MongoClientOptions& options) {
    init_library_once();
    // The library reads the string up to a NUL: the options after it (tls=true among them) would
    // be dropped without a word.
    if (auto refused = driver::nul_in_setting("connection string", options.uri))
        return std::unexpected(std::move(*refused));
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
    if (options.server_selection_timeout.count() > 0) {
        mongoc_uri_set_option_as_int32(
            uri.get(), MONGOC_URI_SERVERSELECTIONTIMEOUTMS,
            static_cast<std::int32_t>(options.server_selection_timeout.count()));
    }
    if (options.connect_timeout.count() > 0) {
        mongoc_uri_set_option_as_int32(uri.get(), MONGOC_URI_CONNECTTIMEOUTMS,
                                       static_cast<std::int32_t>(options.connect_timeout.count()));
    }

    mongoc_client_pool_t* pool = mongoc_client_pool_new_with_error(uri.get(), &error);
    if (!pool) return std::unexpected(library_failure(error));
    mongoc_client_pool_set_error_api(pool, MONGOC_ERROR_API_VERSION_2);
    return std::shared_ptr<ClientPool>(new ClientPool(pool));
}

std::expected<std::shared_ptr<ClientPool>, DbError> ClientPool::connect(
    const MongoClientOptions& options) {
    auto pool = create(options);
    if (!pool) return pool;
    bson_t* ping = BCON_NEW("ping", BCON_INT32(1));
    bson_error_t error;
    bool answered = false;
    {
        auto client = (*pool)->lease();
        answered =
            mongoc_client_command_simple(client.get(), "admin", ping, nullptr, nullptr, &error);
    }
    bson_destroy(ping);
    if (!answered) return std::unexpected(library_failure(error));
    return pool;
}

}  // namespace velmo::db::mongo
