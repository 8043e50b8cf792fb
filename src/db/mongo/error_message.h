#pragma once

#include <bson/bson.h>

#include <string>

namespace velmo::db::mongo {

// The user-facing text of a libmongoc error: a failed sign-in in plain words, server errors with
// their code and message, anything else by its message.
std::string error_message(const bson_error_t& error);

}  // namespace velmo::db::mongo
