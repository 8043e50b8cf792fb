#pragma once

// The staged changes of the structure editor for one existing table, as the DuckDB planner reads
// them, and the planner's result.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "db/driver/sql_with_params.h"
#include "db/driver/table_definition.h"

namespace velmo::db::sql::duckdb {

// Where a column goes; engines without column order ignore it.
struct ColumnPosition {
    enum class Kind : std::uint8_t { Unchanged, First, After };
    Kind kind = Kind::Unchanged;
    std::string after;  // the column it follows, for After
};

struct AddColumn {
    driver::ColumnDef column;
    ColumnPosition position = {};
};
struct ModifyColumn {
    std::string old_name;
    driver::ColumnDef column;
    ColumnPosition position = {};
};
struct DropColumn {
    std::string name;
};
struct AddIndex {
    driver::IndexDef index;
};
struct DropIndex {
    std::string name;
};
struct AddForeignKey {
    driver::ForeignKeyDef key;
};
struct DropForeignKey {
    std::string name;
};
struct SetTableOptions {
    driver::TableOptions options;
};

// Alternatives in the order of their kind codes 0 to 7.
using StructureChange = std::variant<AddColumn, ModifyColumn, DropColumn, AddIndex, DropIndex,
                                     AddForeignKey, DropForeignKey, SetTableOptions>;

struct StructurePlan {
    std::vector<driver::SqlWithParams> statements;
    std::vector<driver::SqlWithParams> after;  // left empty for DuckDB
};

}  // namespace velmo::db::sql::duckdb
