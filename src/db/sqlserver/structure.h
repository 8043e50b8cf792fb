#pragma once

// Reading one table's or view's structure from the catalogue on a connection the caller holds.

#include <optional>
#include <string>
#include <vector>

#include "db/driver/table_catalog.h"
#include "db/sql/sqlserver_table_script.h"
#include "db/sqlserver/connection.h"

namespace velmo::db::sqlserver {

struct SqlServerColumn {
    driver::ColumnDescription info;
    bool is_identity = false;
    bool is_computed = false;
    bool in_primary_key = false;
};

// Fails with "Table schema.table does not exist" when the catalogue has no column of it.
DbResult<std::vector<SqlServerColumn>> read_columns(SqlServerConnection& c,
                                                    const std::string& schema,
                                                    const std::string& table);
// The primary key's columns, else those of the first usable unique index; empty without either.
DbResult<std::vector<std::string>> read_row_key(SqlServerConnection& c, const std::string& schema,
                                                const std::string& table);
DbResult<driver::TableColumns> read_table_edit_info(SqlServerConnection& c,
                                                    const std::string& schema,
                                                    const std::string& table);

struct TableObjects {
    std::optional<std::string> comment;
    std::vector<sql::SqlServerIndexSpec> indexes;
    std::vector<sql::SqlServerForeignKeySpec> foreign_keys;
    std::vector<sql::SqlServerTriggerSpec> triggers;
};
DbResult<TableObjects> read_table_objects(SqlServerConnection& c, const std::string& schema,
                                          const std::string& table);
// The CREATE TABLE script of the table, with the given objects.
DbResult<std::vector<std::string>> create_table_statements(SqlServerConnection& c,
                                                           const std::string& schema,
                                                           const std::string& table,
                                                           const TableObjects& objects,
                                                           bool with_foreign_keys_and_triggers,
                                                           const std::string& script_name = {});
// The object's definition without its trailing white space; absent when it cannot be read
// (an encrypted object, or one the login may not see).
DbResult<std::optional<std::string>> read_definition(SqlServerConnection& c,
                                                     const std::string& schema,
                                                     const std::string& name);
// A view's definition, or a comment line saying it is encrypted.
DbResult<std::string> view_definition_text(SqlServerConnection& c, const std::string& schema,
                                           const std::string& view);
DbResult<driver::TableDescription> describe_on(SqlServerConnection& c, const std::string& schema,
                                               const std::string& table);

driver::IndexInfo index_info_from_spec(const sql::SqlServerIndexSpec& spec);

}  // namespace velmo::db::sqlserver
