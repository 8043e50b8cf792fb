#pragma once

// Export of one collection: a JSON array or JSON Lines of Extended JSON documents (with the
// user's filter), or CSV of the top-level fields through the rows export's writer.

#include <atomic>
#include <string>

#include "db/driver/driver.h"
#include "db/mongo/driver/mongo_driver.h"
#include "transfer/export_file.h"
#include "transfer/mongo/body_outcome.h"
#include "transfer/transfer_progress.h"

namespace velmo::transfer::mongo {

struct JsonExportOptions {
    std::string filter;  // mongosh or JSON; blank for all documents
    bool json_lines = false;
    bool canonical = false;
};

// "[\n", each document on its own line indented by two blanks, "\n]\n" (or JSON Lines). The
// output is written, never committed. `progress.total` is the collection's estimated count.
TransferBodyOutcome export_json(const db::mongo::MongoDriver& driver, const std::string& database,
                                const std::string& collection, const JsonExportOptions& options,
                                TempOutput& output, TransferProgress& progress,
                                const std::atomic<bool>& cancel);

// The whole collection (no filter) as CSV with a header of every top-level field; the output is
// committed on success and deleted otherwise.
TransferBodyOutcome export_csv(const db::driver::Driver& driver, const std::string& database,
                               const std::string& collection, TempOutput output,
                               TransferProgress& progress, const std::atomic<bool>& cancel);

}  // namespace velmo::transfer::mongo
