#pragma once

#include <string>
#include <vector>

#include "db/driver/cell_value.h"

namespace velmo::db::driver {

// A statement text with its bound values, one per placeholder in text order.
struct SqlWithParams {
    std::string sql;
    std::vector<CellValue> params;

    friend bool operator==(const SqlWithParams&, const SqlWithParams&) = default;
};

}  // namespace velmo::db::driver
