#pragma once

// The import of a file into one collection: a JSON array (the first non-blank byte is "[") or
// JSON Lines, each document written by the import's conflict policy in batches of 500.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/driver/import_request.h"
#include "db/import/import_loop.h"
#include "db/mongo/driver/mongo_driver.h"
#include "transfer/mongo/body_outcome.h"
#include "transfer/mongo/file_reader.h"
#include "transfer/transfer_progress.h"

namespace velmo::transfer::mongo {

// A report (its `cancelled` set when "Skip and continue" was stopped), Cancelled, or Failed.
using ImportOutcome = std::variant<db::driver::ImportSummary, body::Cancelled, body::Failed>;

// `progress.done` is written + skipped after every batch; `progress.total` the array's length;
// `progress.bytes_total` drops to 0 once an array is read whole. The cancel flag is read before
// the file and then after every batch.
ImportOutcome read_import_input(const db::mongo::MongoDriver& driver, const std::string& database,
                                const std::string& collection,
                                const db::driver::ImportOptions& options, FileReader reader,
                                TransferProgress& progress, const std::atomic<bool>& cancel);

// The trimmed non-blank lines; a line that is not valid UTF-8 is an invalid-data item "Failed to
// read line: …" and reading goes on, a failed read of the file an item that ends the import.
db::import::ItemSource<std::string> json_lines_source(std::shared_ptr<FileReader> reader);

// The texts of a JSON array's elements as they stand in the file (so 1.0 stays a double and
// integers beyond 2^53 keep every digit); a text that is not one JSON array, with nothing but
// white space after it, fails with the parser's message and its line and column.
std::expected<std::vector<std::string_view>, std::string> json_array_elements(
    std::string_view text);

}  // namespace velmo::transfer::mongo
