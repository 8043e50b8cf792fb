#pragma once

// Takes the rows of a read value by value as the driver decodes them, in place of cells: a caller
// that only writes the rows out (an AI answer) builds no result rows. A driver that cannot write
// to it fills the result's cells as usual and never calls it.

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/json_row_text.h"
#include "db/driver/query_result.h"

namespace velmo::db::driver {

class RowWriter {
  public:
    virtual ~RowWriter() = default;
    // First, once per attempt: what was written before is dropped.
    virtual void start(const std::vector<ResultColumn>& columns) = 0;
    // False when no more rows are wanted.
    virtual bool begin_row() = 0;
    virtual void null() = 0;
    // A number (or any value held in a cell).
    virtual void value(const CellValue& cell) = 0;
    // A value given as its bytes: a text, a time, bytes.
    virtual void payload(CellKind kind, std::string_view bytes) = 0;
    virtual void end_row() = 0;
    // Last; `cut`: the server had rows past those given.
    virtual void end(bool cut) = 0;
    // A writer that keeps its rows as JSON text gives it here, once per attempt after start(),
    // for the values a driver writes straight into it between begin_row() and end_row().
    virtual JsonRowText* json_text() { return nullptr; }
};

}  // namespace velmo::db::driver
