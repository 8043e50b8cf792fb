#pragma once

// PostgreSQL-family statements of a change list, run in one transaction: renames, drops and
// column changes one by one, new columns together, new indexes and foreign keys, then comments.
// CockroachDB's differences come from the capability flags; its index comments run after the
// commit.

#include <expected>
#include <string_view>
#include <vector>

#include "db/driver/capabilities.h"
#include "db/driver/db_error.h"
#include "db/driver/table_catalog.h"
#include "db/sql/structure_change.h"

namespace velmo::db::structure {

struct TableChangePlan {
    std::vector<std::string> statements;
    std::vector<std::string> after_commit;

    friend bool operator==(const TableChangePlan&, const TableChangePlan&) = default;
};

std::expected<TableChangePlan, driver::DbError> postgres_plan_table_changes(
    std::string_view schema, std::string_view table, const driver::TableDescription& description,
    const std::vector<sql::StructureChange>& changes,
    const driver::DriverCapabilities& capabilities);

}  // namespace velmo::db::structure
