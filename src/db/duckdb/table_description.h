#pragma once

// Reading one DuckDB table or view from the catalogue functions: columns, constraints, indexes,
// sequences, comments and the definition text.

#include <duckdb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/schema_objects.h"
#include "db/driver/table_catalog.h"
#include "db/duckdb/connection.h"

namespace velmo::db::duckdb {

enum class ConstraintKind : std::uint8_t { PrimaryKey = 0, Unique = 1, ForeignKey = 2 };

struct DuckDbConstraint {
    std::string name;
    std::vector<std::string> columns;
    std::vector<std::string> referenced_columns;
    std::optional<std::string> referenced_table;
    ConstraintKind kind = ConstraintKind::PrimaryKey;
};

struct DuckDbIndexRow {
    std::string name;
    std::string expressions;
    std::string sql;  // normalised CREATE INDEX text
    std::optional<std::string> comment;
    bool unique = false;
};

struct DuckDbRelationMeta {
    std::optional<std::uint64_t> estimated_size;  // tables only
    std::string sql;                              // normalised CREATE text
    std::optional<std::string> comment;           // tables only
    bool is_view = false;
};

DbResult<driver::TableColumns> read_table_columns(duckdb_connection connection,
                                                  const std::string& schema,
                                                  const std::string& table);
DbResult<std::vector<DuckDbConstraint>> read_constraints(duckdb_connection connection,
                                                         const std::string& schema,
                                                         const std::string& table);
// Absent when neither a table nor a non-internal view has the name.
DbResult<std::optional<DuckDbRelationMeta>> read_relation_meta(duckdb_connection connection,
                                                               const std::string& schema,
                                                               const std::string& name);
DbResult<std::vector<DuckDbIndexRow>> read_indexes(duckdb_connection connection,
                                                   const std::string& schema,
                                                   const std::string& table);
DbResult<std::vector<driver::SchemaObject>> list_sequences(duckdb_connection connection,
                                                           const std::string& schema);
DbResult<std::string> sequence_sql(duckdb_connection connection, const std::string& schema,
                                   const std::string& sequence);
DbResult<driver::TableDescription> describe_relation(duckdb_connection connection,
                                                     const std::string& schema,
                                                     const std::string& table);

// Trimmed, trailing ";" removed, exactly one ";" appended.
std::string normalize_statement(std::string_view text);
std::string strip_trailing_semicolons(std::string_view text);
// "DECIMAL(18,3)" -> "decimal".
std::string base_type_name(std::string_view type_text);

// The index list: PRIMARY KEY and UNIQUE constraints first, then DuckDB's own indexes.
std::vector<driver::IndexInfo> index_entries(const std::vector<DuckDbConstraint>& constraints,
                                             const std::vector<DuckDbIndexRow>& indexes,
                                             const std::vector<driver::ColumnDescription>& columns);
// Splits the expressions text of an index; items naming a column exactly become column parts.
// Identifier quotes DuckDB writes around names are removed first.
std::vector<driver::IndexColumnInfo> parse_index_expressions(
    std::string_view expressions, const std::vector<std::string>& column_names);
std::optional<driver::ForeignKeyInfo> foreign_key_from_constraint(
    const std::string& schema, const DuckDbConstraint& constraint);

// The CREATE TABLE, its CREATE INDEX statements and its COMMENT statements, without ";".
std::vector<std::string> comment_statements(const std::string& schema, const std::string& table,
                                            const DuckDbRelationMeta& meta,
                                            const std::vector<DuckDbIndexRow>& indexes,
                                            const std::vector<driver::ColumnDescription>& columns);

}  // namespace velmo::db::duckdb
