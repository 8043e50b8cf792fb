#pragma once

// Opens the MongoDB client library's client for a MongoDB connection and proves it with a "ping".

#include <expected>
#include <memory>

#include "db/driver/db_error.h"
#include "storage/engine_options.h"
#include "storage/mongo_client_options.h"

struct _mongoc_client_t;

namespace velmo::storage {

// The client closes when its last holder lets go of it.
using MongoClientHandle = std::shared_ptr<_mongoc_client_t>;

// Applies the settings to the parsed connection string and creates the client; every failure is a
// connection error carrying the library's text.
std::expected<MongoClientHandle, db::driver::DbError> mongo_client_from_options(
    const MongoClientOptions& options);

// mongo_client_options, then the client, then "ping" on "admin"; a failed ping drops the client.
std::expected<MongoClientHandle, db::driver::DbError> connect_mongo_client(
    const MongoConnectSettings& settings);

}  // namespace velmo::storage
