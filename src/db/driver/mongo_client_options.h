#pragma once

// What a MongoDB connection's client is made with: the connection string and the settings the
// client library is configured with (credential, TLS, application name, time limits). The
// connection store fills it from a stored record; the MongoDB driver reads it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velmo::db::driver {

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
    // Whether the connection is encrypted, as the driver reports it: TLS switched off, or left to
    // a plain (non-SRV) address, is none.
    bool tls_in_use = false;

    bool operator==(const MongoClientOptions&) const = default;
};

}  // namespace velmo::db::driver
