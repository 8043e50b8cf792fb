#pragma once

// The one place where an error of the MongoDB client library becomes a user-facing text, and the
// two ways the driver turns it into a DbError.

#include <bson/bson.h>

#include <string>

#include "db/driver/db_error.h"

namespace velmo::db::mongo {

// A failure of the client library, with what the server's reply said beside the error itself.
struct ClientError {
    bson_error_t error{};
    std::string code_name;            // the reply's "codeName", when the server answered
    bool single_write_error = false;  // a write error that concerns one document
};

// Reads "codeName" and a lone "writeErrors" entry from the reply (which may be null or empty).
ClientError client_error(const bson_error_t& error, const bson_t* reply = nullptr);

// A failed sign-in in plain words; a server error as its message and code name; a server that
// cannot be chosen as "Cannot connect to server: " and the first line; a write error on one
// document as the server's message alone; anything else as the library's message.
std::string error_message(const ClientError& error);
std::string error_message(const bson_error_t& error);

// The server's code for an operation that killOp interrupted.
inline constexpr std::uint32_t kInterruptedCode = 11601;

// The query-failed error carrying error_message.
driver::DbError query_failed(const ClientError& error);
// As query_failed, except that an interrupted operation is "Query cancelled".
driver::DbError command_error(const ClientError& error);

}  // namespace velmo::db::mongo
