#pragma once

// Restore of a dump file into a database: collections (also views and time-series ones) created
// with their options, documents inserted in ordered batches of 500, each collection's indexes
// created once its documents are in. Nothing is undone on a failure or a stop.

#include <atomic>
#include <string>

#include "db/mongo/driver/mongo_driver.h"
#include "transfer/mongo/body_outcome.h"
#include "transfer/mongo/file_reader.h"
#include "transfer/transfer_progress.h"

namespace velmo::transfer::mongo {

// Lines are read with the client library's Extended JSON reader, which keeps every BSON type a
// backup writes ($code, $scope, $symbol and $dbPointer too). `progress.done` counts the documents
// restored, also during a batch.
TransferBodyOutcome restore_database(const db::mongo::MongoDriver& driver,
                                     const std::string& database, FileReader reader,
                                     bool drop_existing, TransferProgress& progress,
                                     const std::atomic<bool>& cancel);

}  // namespace velmo::transfer::mongo
