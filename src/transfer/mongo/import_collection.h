#pragma once

// The MongoDB transfer's import of document texts (the lines of a JSON-lines file) into one
// collection, written in batches by the import's conflict policy.

#include <string>

#include "db/driver/import_request.h"
#include "db/import/import_loop.h"
#include "db/mongo/driver/mongo_driver.h"

namespace velmo::transfer::mongo {

// The shell text the statement log records for a batch import, by conflict policy.
std::string import_text(const std::string& collection, const db::driver::ImportOptions& options);

// Documents match existing ones by _id only: any other key is refused before anything is written.
db::driver::DbResult<db::driver::ImportSummary> import_collection(
    const db::mongo::MongoDriver& driver, const std::string& database,
    const std::string& collection, db::import::ItemSource<std::string> texts,
    const db::driver::ImportOptions& options, const db::import::ImportProgressCheck& progress);

// The same over documents already read. `stored`, when given, grows by the documents the server
// stored, also those of a batch it refused part of (an ordered insert keeps what came before the
// refused document).
db::driver::DbResult<db::driver::ImportSummary> import_documents(
    const db::mongo::MongoDriver& driver, const std::string& database,
    const std::string& collection, const db::import::ItemSource<db::mongo::Document>& documents,
    const db::driver::ImportOptions& options, const db::import::ImportProgressCheck& progress,
    std::uint64_t* stored = nullptr);

}  // namespace velmo::transfer::mongo
