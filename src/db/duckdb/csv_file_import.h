#pragma once

// A CSV import read by DuckDB itself: one INSERT ... SELECT over read_csv, with every option
// spelled out and every field read as a text that the INSERT casts as it casts the batches' staged
// texts, so the file is parsed and written on all of the engine's threads. It is taken only where
// that reading gives the rows of the import's own decoder, and only for a plain insert in stop
// mode (a stop or a failure then keeps nothing, as with the batches). Any failure is rolled back
// and the caller imports through the batches, which name the failing lines as they always do.

#include <duckdb.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/driver.h"
#include "db/driver/import_request.h"
#include "db/duckdb/connection.h"

namespace velmo::db::duckdb {

// What the engine's reading needs of the file beyond the import's options: the record ending
// it uses throughout, and about how many records it has (for progress): its lines, less blank
// lines and the line breaks inside quoted values.
struct CsvFileScan {
    std::uint64_t size = 0;
    std::uint64_t lines = 0;
};

// The file's scan, or none where DuckDB's reader could read it otherwise than the import's decoder:
// a UTF-16 byte order mark, a blank first line (the decoder skips it, the engine takes it for the
// header), a NUL byte, a double quote beside a space (the engine trims spaces around a quoted
// value), or more than one kind of line break (the engine picks one from the first lines). A
// `stop` set ends the reading at the next block, with none.
std::optional<CsvFileScan> scan_csv_file(const std::string& path,
                                         const std::atomic<bool>* stop = nullptr);

// The read_csv call reading the origin's file as the decoder does, its fields named c1, c2, ...
// as texts; none for a delimiter the engine reads otherwise.
std::optional<std::string> read_csv_call(const driver::CsvFileOrigin& origin);

// The import done by the engine's reader: its summary, or the stop (cancelled); none when the
// reader does not apply (a column left out whose default calls a function, as a sequence's next
// value, which the engine's threads would call out of the file's order) or failed, with nothing
// of it kept. Where `read_types` sets one, the type a column's text is read as first.
std::optional<DbResult<driver::ImportSummary>> import_csv_file(
    duckdb_connection connection, const std::string& schema, const std::string& table,
    const std::vector<std::string>& columns,
    const std::vector<std::optional<std::string>>& read_types, const driver::CsvFileOrigin& origin,
    const driver::ImportOptions& options, const driver::ImportProgress& progress,
    const std::atomic<bool>& cancel);

}  // namespace velmo::db::duckdb
