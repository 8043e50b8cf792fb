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
#include "db/driver/mongo_client_options.h"
#include "storage/engine_options.h"

namespace velmo::storage {

// "mongodb://host:port/?options" or "mongodb+srv://host/?options"; never a user, password or
// database.
std::string mongo_connection_string(const MongoConnectSettings& settings);

using db::driver::MongoClientOptions;
using db::driver::MongoCredential;
using db::driver::MongoTls;

// Refusals are connection errors: SRV or a host list over a tunnel, a blank host, a client
// certificate and key in different files.
std::expected<MongoClientOptions, db::driver::DbError> mongo_client_options(
    const MongoConnectSettings& settings);

}  // namespace velmo::storage
