#pragma once

// Pieces of the process list and of the MongoDB transfer's import and backup that work on server
// answers alone.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/driver/server_admin.h"
#include "db/import/import_loop.h"
#include "db/mongo/bson_document.h"

namespace velmo::db::mongo {

// The entries of a currentOp reply that have a client and an id, sorted by id.
std::vector<driver::ProcessRow> process_rows(const bson_t& reply);

// One "writeErrors" element as a failed position; none without a usable index.
std::optional<db::import::ItemFailure> write_error_issue(const bson_value_t& element);

// The listIndexes documents other than "_id_", without "v" and "ns", as canonical Extended JSON.
std::vector<std::string> index_definitions(std::span<const Document> indexes);

}  // namespace velmo::db::mongo
