#pragma once

// The ClickHouse type of every import column, matched to the target table's columns by exact
// name before any row is sent.

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "db/clickhouse/clickhouse_driver.h"

namespace velmo::db::clickhouse {

// One type per import column, in import order; the first name no column carries stops the
// lookup with "Table has no column `name`".
std::expected<std::vector<std::string>, driver::DbError> import_column_types(
    const std::vector<std::string>& names, std::span<const SystemColumn> columns);

}  // namespace velmo::db::clickhouse
