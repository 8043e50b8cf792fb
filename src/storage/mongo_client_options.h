#pragma once

// A MongoDB connection is stored as separate settings; these turn them into the connection string
// and the client settings the MongoDB library is configured with (credential, TLS, tunnel,
// application name, time limits). The library calls themselves belong to the MongoDB driver.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "db/driver/db_error.h"
#include "storage/engine_options.h"

namespace velmo::storage {

// "mongodb://host:port/?options" or "mongodb+srv://host/?options"; never a user, password or
// database.
std::string mongo_connection_string(const MongoConnectSettings& settings);

struct MongoCredential {
    std::string user;
    std::optional<std::string> password;
    std::optional<std::string> source;  // none: the library's default

    bool operator==(const MongoCredential&) const = default;
};

enum class MongoTls : std::uint8_t {
    Off,           // switched off explicitly
    AsUri,         // as the connection string says
    AllowInvalid,  // on, certificates not checked, no CA file
    Verified,      // on, certificates checked
};

struct MongoClientOptions {
    std::string uri;
    std::optional<MongoCredential> credential;  // none: keep what the string produced
    std::optional<std::string> single_host;     // tunnelled: "host:port", with a direct connection
    bool direct_connection = false;
    MongoTls tls = MongoTls::AsUri;
    std::optional<std::filesystem::path> ca_file;
    std::optional<std::filesystem::path> certificate_key_file;
    std::string app_name = "Velmo";
    // The library's server-selection and connect time-outs both get the time limit.
    std::chrono::milliseconds server_selection_timeout{0};
    std::chrono::milliseconds connect_timeout{0};

    bool operator==(const MongoClientOptions&) const = default;
};

// Refusals are connection errors: SRV or a host list over a tunnel, a blank host, a client
// certificate and key in different files.
std::expected<MongoClientOptions, db::driver::DbError> mongo_client_options(
    const MongoConnectSettings& settings);

}  // namespace velmo::storage
