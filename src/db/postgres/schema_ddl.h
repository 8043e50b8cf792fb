#pragma once

// The structure of one PostgreSQL schema for backups: ordered statements that re-create its types,
// routines, stand-alone sequences, tables (with partitions, foreign keys, triggers and serial
// positions) and views, with notes on what is left out. Read in one read-only transaction whose
// search path is the schema alone, so the texts name the schema's own objects without it.

#include <string>
#include <vector>

#include "db/driver/database_ddl.h"
#include "db/postgres/catalogue_query.h"
#include "db/postgres/objects.h"

namespace velmo::db::postgres::dump {

struct ForeignKeyDefinition {
    std::string referenced_schema;  // unquoted
    std::string referenced_table;   // unquoted
    std::string add_statement;
    std::vector<std::string> after_statements;  // the key's comment

    friend bool operator==(const ForeignKeyDefinition&, const ForeignKeyDefinition&) = default;
};

struct TableDefinition {
    ObjectDefinition definition;
    std::vector<ForeignKeyDefinition> foreign_keys;
    std::vector<std::string> foreign_key_drops;  // one per foreign key, same order
    std::vector<std::string> triggers;           // each followed by its COMMENT ON, if it has one
    std::vector<std::string> generated_columns;
    std::vector<std::string> serial_values;
    // Its rows are read without those of tables inheriting it, which keep them themselves; a
    // partitioned table's rows are its partitions' (and CockroachDB knows no inheritance).
    bool own_rows_only = false;

    friend bool operator==(const TableDefinition&, const TableDefinition&) = default;
};

// A view of this schema reading a view of another schema; all names unquoted.
struct ViewReference {
    std::string view;
    std::string referenced_schema;
    std::string referenced_view;

    friend bool operator==(const ViewReference&, const ViewReference&) = default;
};

struct DatabaseDefinition {
    std::vector<std::string> preamble;
    std::vector<std::string> notes;
    std::vector<ObjectDefinition> types;
    std::vector<ObjectDefinition> routines;
    std::vector<ObjectDefinition> sequences;
    std::vector<TableDefinition> tables;  // referenced tables first
    std::vector<ObjectDefinition> dictionaries;
    std::vector<ObjectDefinition> views;  // views read by others first
    std::vector<std::string> sequence_values;
    std::vector<ViewReference> external_view_references;

    friend bool operator==(const DatabaseDefinition&, const DatabaseDefinition&) = default;
};

// Never returns a partly filled record. On CockroachDB a serialization failure restarts the
// reading, at most four attempts.
Result<DatabaseDefinition> schema_script(pg_conn* connection, const std::string& schema,
                                         bool cockroach);

// The definition in the driver interface's record, every list in the same order.
driver::DatabaseDdl to_database_ddl(DatabaseDefinition definition);

// The foreign key's definition and its drop text from (quoted name, constraint definition).
struct ForeignKeyStatements {
    ForeignKeyDefinition definition;
    std::string drop_statement;
};
ForeignKeyStatements foreign_key_statements(const std::string& quoted_table,
                                            const std::string& quoted_constraint,
                                            const std::string& constraint_definition,
                                            std::string referenced_schema,
                                            std::string referenced_table);

// "SELECT pg_catalog.setval(pg_catalog.pg_get_serial_sequence('t', 'c'), v, true)".
std::string serial_setval(const std::string& quoted_table, const std::string& column,
                          std::int64_t value);

}  // namespace velmo::db::postgres::dump
