#pragma once

// The rows the in-memory benchmarks share: an id, a count, a price, a short name, a status, a
// date-time, a flag as text and a nullable number, under whatever eight columns the caller names.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/driver/query_result.h"

namespace velmo::bench {

inline db::driver::ResultSet sample_result(std::vector<db::driver::ResultColumn> columns,
                                           std::size_t rows) {
    using db::driver::CellValue;
    db::driver::ResultSet result(std::move(columns));
    result.reserve_rows(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        auto row = result.append_empty_row();
        row[0] = CellValue::from_int(static_cast<std::int64_t>(r));
        row[1] = CellValue::from_uint(r * 7);
        row[2] = CellValue::from_float(static_cast<double>(r) * 0.25);
        row[3] = CellValue::from_text("customer " + std::to_string(r % 1000));
        row[4] = CellValue::from_text(r % 2 == 0 ? "shipped" : "pending");
        row[5] = CellValue::from_date_time("2024-05-17 10:22:31");
        row[6] = CellValue::from_text(r % 3 == 0 ? "t" : "f");
        if (r % 5 != 0) row[7] = CellValue::from_int(static_cast<std::int64_t>(r % 97));
    }
    return result;
}

}  // namespace velmo::bench
