#pragma once

// SQLite changes a table by rebuilding it: the new shape under a temporary name, the rows copied,
// the old table dropped, the new one renamed, its indexes and triggers made again. What the
// table's own CREATE text holds beyond columns and keys (CHECK constraints, STRICT, WITHOUT
// ROWID) and the saved text of its indexes (partial WHERE, expressions) are carried over; an
// AUTOINCREMENT counter keeps its value. Views and other tables' triggers that read a rebuilt
// table are dropped first and made again at the end, or the rename would fail on them.
//
// Other tables whose foreign keys point at a renamed column are rebuilt in the same run; one
// that points at a dropped column refuses the change.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/table_catalog.h"
#include "db/sql/structure_change.h"

namespace velmo::db::structure {

// A row of sqlite_master.
struct SqliteObject {
    std::string type;  // table, index, view, trigger
    std::string name;
    std::string table;  // tbl_name
    std::string sql;

    friend bool operator==(const SqliteObject&, const SqliteObject&) = default;
};

struct SqliteRebuild {
    std::vector<std::string> statements;
    std::vector<driver::ColumnRename> renamed_columns;
    std::vector<std::string> dropped_columns;
};

// The changed table's rebuild alone (no views, no other tables).
std::expected<SqliteRebuild, driver::DbError> sqlite_rebuild_plan(
    std::string_view schema, std::string_view table, const driver::TableDescription& description,
    const std::vector<sql::StructureChange>& changes,
    const std::vector<SqliteObject>& objects = {});

// Another table's rebuild when its foreign keys point at renamed columns; none when it needs
// nothing; a refusal when they point at a dropped column.
std::expected<std::optional<std::vector<std::string>>, driver::DbError>
sqlite_referencing_table_plan(std::string_view schema, std::string_view other,
                              const driver::TableDescription& description, std::string_view rebuilt,
                              const std::vector<driver::ColumnRename>& renamed,
                              const std::vector<std::string>& dropped,
                              const std::vector<SqliteObject>& objects = {});

// The views and triggers of other tables that read any of `rebuilt` (and what reads those), as
// DROP statements to run first and CREATE statements (column renames carried) to run last.
struct DependentObjects {
    std::vector<std::string> drop;
    std::vector<std::string> create;
};
DependentObjects sqlite_dependent_objects(std::string_view schema,
                                          const std::vector<std::string>& rebuilt,
                                          const std::vector<SqliteObject>& objects,
                                          std::string_view renamed_table,
                                          const std::vector<driver::ColumnRename>& renamed);

// Whether an identifier token of the SQL text names `name` (ASCII case ignored).
bool sqlite_mentions(std::string_view sql, std::string_view name);

}  // namespace velmo::db::structure
