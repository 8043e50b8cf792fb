#pragma once

// The object tree's lists of a SQLite database and the sizes of its tables. The callers hold the
// driver connection's lock.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/table_catalog.h"
#include "db/sqlite/connection.h"

namespace velmo::db::sqlite {

// A SQLite connection has one schema as far as the driver is concerned.
std::vector<std::string> list_schemas();

// Names of the schema's objects of one type ("table" or "view") by name, without SQLite's
// internal tables and the shadow tables of virtual tables.
DbResult<std::vector<std::string>> list_names(sqlite3* db, const std::string& schema,
                                              const std::string& object_type);

// The relation list from the given table and view names (read beforehand).
DbResult<driver::RelationList> read_relations(sqlite3* db, const std::vector<std::string>& tables,
                                              const std::vector<std::string>& views);

// The largest first number of sqlite_stat1 per table; empty before ANALYZE.
std::map<std::string, std::uint64_t> row_estimates(sqlite3* db, const std::string& quoted_schema);

// Never fails: what cannot be measured stays absent.
driver::TableInfo read_table_info(sqlite3* db, const std::string& schema, const std::string& table);

DbResult<std::vector<driver::TableSizeRow>> read_table_sizes(sqlite3* db,
                                                             const std::string& schema);

}  // namespace velmo::db::sqlite
