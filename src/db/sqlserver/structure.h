#pragma once

// Reading one table's or view's structure from the catalogue on a connection the caller holds.

#include <optional>
#include <string>
#include <vector>

#include "db/driver/table_catalog.h"
#include "db/sql/sqlserver_table_script.h"
#include "db/sqlserver/catalogue_batch.h"
#include "db/sqlserver/connection.h"

namespace velmo::db::sqlserver {

struct SqlServerColumn {
    driver::ColumnDescription info;
    bool is_identity = false;
    bool is_computed = false;
    bool in_primary_key = false;
};

// "Table schema.table does not exist".
driver::DbError missing_table(const std::string& schema, const std::string& table);

// The rows of the column statement, as SqlServerColumns.
std::vector<SqlServerColumn> columns_from_rows(const CatalogueRows& rows);
std::vector<std::string> row_key_from_rows(const CatalogueRows& rows);
// With the row key: the primary key where the columns have one, else the unique key.
driver::TableColumns edit_info_from(const std::vector<SqlServerColumn>& columns,
                                    std::vector<std::string> key);

// Fails with "Table schema.table does not exist" when the catalogue has no column of it.
DbResult<std::vector<SqlServerColumn>> read_columns(SqlServerConnection& c,
                                                    const std::string& schema,
                                                    const std::string& table);
// The primary key's columns, else those of the first usable unique index; empty without either.
DbResult<std::vector<std::string>> read_row_key(SqlServerConnection& c, const std::string& schema,
                                                const std::string& table);
// The columns with the row key, in one request.
DbResult<driver::TableColumns> read_table_edit_info(SqlServerConnection& c,
                                                    const std::string& schema,
                                                    const std::string& table);

struct TableObjects {
    std::optional<std::string> comment;
    std::vector<sql::SqlServerIndexSpec> indexes;
    std::vector<sql::SqlServerForeignKeySpec> foreign_keys;
    std::vector<sql::SqlServerTriggerSpec> triggers;
};
void add_index_rows(TableObjects& out, const CatalogueRows& rows);
void add_foreign_key_rows(TableObjects& out, const CatalogueRows& rows);
void add_trigger_rows(TableObjects& out, const CatalogueRows& rows);
// The objects of one entry of a catalogue batch.
TableObjects objects_from(const CatalogueEntry& entry);
DbResult<TableObjects> read_table_objects(SqlServerConnection& c, const std::string& schema,
                                          const std::string& table);
// The table's columns, checks and the database's collation, from their statements' rows.
sql::SqlServerTableSpec table_spec_from(const CatalogueRows& columns, const CatalogueRows& identity,
                                        const CatalogueRows& checks,
                                        const CatalogueRows& collation);
DbResult<sql::SqlServerTableSpec> table_spec_of(SqlServerConnection& c, const std::string& schema,
                                                const std::string& table);
// The CREATE TABLE script of a described table with the given objects, under script_name where
// given.
DbResult<std::vector<std::string>> table_script(SqlServerConnection& c, const std::string& schema,
                                                const std::string& table,
                                                sql::SqlServerTableSpec spec,
                                                const TableObjects& objects,
                                                bool with_foreign_keys_and_triggers,
                                                const std::string& script_name);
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
// A definition as the views show it: white space at its end dropped, none when that leaves none.
std::optional<std::string> trimmed_definition(std::optional<std::string> text);

DbResult<driver::TableDescription> describe_on(SqlServerConnection& c, const std::string& schema,
                                               const std::string& table);
// The description of each named table or view, in their order, from one request where it fits.
DbResult<std::vector<DbResult<driver::TableDescription>>> describe_many(
    SqlServerConnection& c, const std::string& schema, const std::vector<std::string>& names);

driver::IndexInfo index_info_from_spec(const sql::SqlServerIndexSpec& spec);

}  // namespace velmo::db::sqlserver
