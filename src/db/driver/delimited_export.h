#pragma once

// An engine's own export of a table as delimited text that the server writes itself, offered as
// a driver extension (Driver::extension) by the engines that can.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/grid_query.h"

namespace velmo::db::driver {

// `columns` gets the result's column names once, before any text; `text` gets the rows piece by
// piece with the number of whole rows in the piece, and answers true to stop.
struct DelimitedTextSink {
    std::function<void(const std::vector<std::string>& names)> columns;
    std::function<bool(std::string_view text, std::uint64_t rows)> text;
};

class DelimitedTextExport {
  public:
    virtual ~DelimitedTextExport() = default;
    // The rows of `table` under `query`, without a header, `delimiter` between fields, or the
    // number of rows; a stop ends with Cancelled. Absent, before `columns` is called, when the
    // export must go through the row stream instead.
    virtual std::optional<std::expected<std::uint64_t, DbError>> export_delimited(
        const std::string& schema, const std::string& table, const GridQuery& query, char delimiter,
        const DelimitedTextSink& sink) const = 0;
};

}  // namespace velmo::db::driver
