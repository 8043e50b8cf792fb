#pragma once

// A SQL Server table written back as its script: the records read from the catalogue, the key,
// foreign-key and column clauses, index statements and the whole CREATE TABLE with what follows.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::db::sql {

struct SqlServerColumnSpec {
    std::string name;
    std::string data_type;  // as a script writes it: nvarchar(50)
    std::optional<std::pair<std::string, std::string>> identity;            // seed, increment
    std::optional<std::pair<std::string, std::string>> default_constraint;  // name, expression
    std::optional<std::pair<std::string, bool>> computed;                   // expression, persisted
    std::optional<std::string> collation;
    std::optional<std::string> comment;
    bool nullable = true;
};

struct SqlServerIndexSpec {
    std::string name;
    std::string kind;                                       // CLUSTERED, NONCLUSTERED, ...
    std::vector<std::pair<std::string, bool>> key_columns;  // name, descending
    std::vector<std::string> included_columns;
    std::optional<std::string> filter;
    bool is_primary_key = false;
    bool is_unique = false;
    bool is_unique_constraint = false;
};

struct SqlServerForeignKeySpec {
    std::string name;
    std::vector<std::string> columns;
    std::string referenced_schema;
    std::string referenced_table;
    std::vector<std::string> referenced_columns;
    std::string on_update = "NO ACTION";
    std::string on_delete = "NO ACTION";
};

struct SqlServerCheckSpec {
    std::string name;
    std::string expression;
};

struct SqlServerTriggerSpec {
    std::string name;
    std::string timing;  // AFTER or INSTEAD OF, with " (DISABLED)"
    std::string events;  // INSERT, UPDATE
    std::string definition;
};

struct SqlServerTableSpec {
    std::vector<SqlServerColumnSpec> columns;
    std::vector<SqlServerIndexSpec> indexes;
    std::vector<SqlServerForeignKeySpec> foreign_keys;
    std::vector<SqlServerCheckSpec> checks;
    std::vector<SqlServerTriggerSpec> triggers;
    std::optional<std::string> comment;
    std::optional<std::string> database_collation;
};

// N'...' with every quote doubled.
std::string sqlserver_literal(std::string_view text);
std::string sqlserver_key_constraint_clause(const SqlServerIndexSpec& index);
std::string sqlserver_foreign_key_clause(const SqlServerForeignKeySpec& key);
std::string sqlserver_column_definition(const SqlServerColumnSpec& column,
                                        const std::optional<std::string>& default_collation);
// CLUSTERED and NONCLUSTERED indexes become CREATE INDEX; other kinds a comment line.
std::string sqlserver_create_index_statement(std::string_view schema, std::string_view table,
                                             const SqlServerIndexSpec& index);
// The MS_Description of the table, or of one of its columns.
std::string sqlserver_comment_statement(std::string_view schema, std::string_view table,
                                        const std::optional<std::string>& column,
                                        std::string_view text);
// Creates the schema where it is missing; CREATE SCHEMA must stand alone in its batch, hence EXEC.
std::string sqlserver_create_schema_statement(std::string_view schema);
// The longest name SQL Server takes for an object.
inline constexpr std::size_t kSqlServerNameLimit = 128;
// The table description with every default, check and index renamed for a copy under `target`:
// the source table's name where it stands in the name as a whole word ("_"-separated, letter case
// aside) is replaced, else the new name and "_" go in front; names are cut to the limit and made
// unlike `taken_names` (the schema's object names, which are unique per schema).
SqlServerTableSpec sqlserver_spec_for_copy(SqlServerTableSpec spec, std::string_view source,
                                           std::string_view target,
                                           std::vector<std::string> taken_names);
// CREATE TABLE with its columns, keys, checks and foreign keys; then the other indexes, the
// descriptions, and each trigger after a "GO" line.
std::vector<std::string> sqlserver_create_table_script(std::string_view schema,
                                                       std::string_view table,
                                                       const SqlServerTableSpec& spec);

}  // namespace velmo::db::sql
