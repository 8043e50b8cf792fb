#pragma once

// Backup of one MongoDB database into one dump file: a header line, then per collection (in the
// listing's order) a line with its kind, creation options and indexes, and one line per document,
// all compact canonical Extended JSON.

#include <atomic>
#include <string>

#include "db/mongo/driver/mongo_driver.h"
#include "transfer/export_file.h"
#include "transfer/mongo/body_outcome.h"
#include "transfer/transfer_progress.h"

namespace velmo::transfer::mongo {

// {"format":"velmo-mongo-dump","version":1,"mongo_version":…,"database":…}
std::string dump_header_line(const std::string& mongo_version, const std::string& database);

// Writes the dump into `output` (never committed here). `progress.total` is the sum of the
// estimated counts, `progress.done` one per document written; the cancel flag is read before each
// collection and document.
TransferBodyOutcome backup_database(const db::mongo::MongoDriver& driver,
                                    const std::string& database, TempOutput& output,
                                    TransferProgress& progress, const std::atomic<bool>& cancel);

}  // namespace velmo::transfer::mongo
