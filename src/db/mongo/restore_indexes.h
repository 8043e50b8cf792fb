#pragma once

// Recreates a collection's indexes from their saved specifications (the restore of a collection).

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"
#include "db/mongo/bson_document.h"

typedef struct _mongoc_client_t mongoc_client_t;

namespace velmo::db::mongo {

// Runs {"createIndexes": collection, "indexes": [specifications in order]} on the database; an
// empty list sends nothing. A specification is an index document in (extended) JSON form.
std::expected<void, driver::DbError> restore_indexes(
    mongoc_client_t* client, std::string_view database, std::string_view collection,
    const std::vector<nlohmann::ordered_json>& specifications);

// The index specifications a backup stores as shell text, each one document (blank text an empty
// one), in order; the first that does not parse fails them all: "index specification: " and the
// parser's message with its position.
std::expected<std::vector<Document>, std::string> parse_index_specs(
    const std::vector<std::string>& texts);

}  // namespace velmo::db::mongo
