#pragma once

// The rows of an import decoded on a thread of their own, ahead of the batch being written, so
// that reading the file and the engine's writing overlap instead of taking turns. A bounded
// number of rows waits read.

#include <cstdint>

#include "db/driver/import_request.h"
#include "transfer/csv_import/rows.h"

namespace velmo::transfer::csv_import {

// The import's row source over `rows`; the thread ends when the last copy of the source goes.
db::driver::RowSource read_ahead(CsvImportRows rows);

// The import's row source over `rows` for the engine of `dialect`. DuckDB reads a file of the
// plain rules itself: its source names the file and starts its thread only when a row is asked
// for, so nothing is decoded when the engine reads the file on its own.
db::driver::RowSource import_source(CsvImportRows rows, std::uint8_t dialect);

}  // namespace velmo::transfer::csv_import
