#pragma once

// The MongoDB transfer's import writer: one batch by the conflict policy (insert, skip existing
// _id, upsert by _id with $set, or replace by _id).

#include <span>
#include <string>
#include <vector>

#include "db/mongo/driver/admin.h"
#include "db/mongo/driver/mongo_driver.h"

namespace velmo::db::mongo {

struct ImportBatchContext {
    const MongoDriver& driver;
    std::string database;
    std::string collection;
    driver::ImportOptions options;
};

// {q: {_id}, u: the rest as $set (or as the replacement; $setOnInsert of the _id when nothing
// else is there), upsert: true}.
Document upsert_statement(const Document& document, bool replace);

// The failed documents of the batch by batch position; an error ends the import.
DbResult<std::vector<db::import::ItemFailure>> write_import_batch(const ImportBatchContext& context,
                                                                  std::span<const Document> batch);

}  // namespace velmo::db::mongo
