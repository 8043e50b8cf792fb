#pragma once

// A table-level operation described for the statement log of engines without SQL.

#include <cstdint>
#include <string>
#include <vector>

#include "db/driver/grid_query.h"
#include "db/driver/row_edit.h"

namespace velmo::db::driver {

struct OperationPreview {
    enum class Kind : std::uint8_t {
        FetchRows = 0,
        CountRows = 1,
        StreamRows = 2,
        ImportRows = 3,
        ApplyRowEdits = 4,
        TruncateTable = 5,
        DropTable = 6,
    };

    Kind kind = Kind::FetchRows;
    std::string schema;
    std::string table;
    PageRequest page;            // FetchRows
    GridQuery query;             // CountRows (its conditions), StreamRows
    std::vector<RowEdit> edits;  // ApplyRowEdits

    friend bool operator==(const OperationPreview&, const OperationPreview&) = default;
};

}  // namespace velmo::db::driver
