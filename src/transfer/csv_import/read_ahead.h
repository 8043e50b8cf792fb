#pragma once

// The rows of an import decoded on a thread of their own, ahead of the batch being written, so
// that reading the file and the engine's writing overlap instead of taking turns. A bounded
// number of rows waits read.

#include "db/driver/import_request.h"
#include "transfer/csv_import/rows.h"

namespace velmo::transfer::csv_import {

// The import's row source over `rows`; the thread ends when the last copy of the source goes.
db::driver::RowSource read_ahead(CsvImportRows rows);

}  // namespace velmo::transfer::csv_import
