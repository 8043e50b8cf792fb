#pragma once

// The definition of one existing PostgreSQL table as the statements a user would write: CREATE
// TABLE with columns and constraints (serial types restored, identity and stored generated columns
// kept), CREATE INDEX for indexes no constraint owns, and the comments of the table, its columns,
// indexes and constraints.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/postgres/catalogue_query.h"

namespace velmo::db::postgres::catalog {

struct CreateTableInput {
    std::uint32_t table_oid = 0;
    std::string quoted_name;  // quote_ident of the table name, unqualified
    std::optional<std::string> partition_key;
    std::optional<std::string> comment;
    bool include_foreign_keys = true;
    bool cockroach = false;
};

// The type a column line names, and whether its default is still written: serial types for
// integer columns that own their sequence (not on CockroachDB), and on CockroachDB user types of
// other schemas qualified.
struct ColumnTypeWord {
    std::string type;
    bool keeps_default = true;

    friend bool operator==(const ColumnTypeWord&, const ColumnTypeWord&) = default;
};
ColumnTypeWord column_type_word(const std::string& type_text,
                                const std::optional<std::string>& qualified_base,
                                bool owns_sequence, const std::string& identity,
                                const std::optional<std::string>& default_expr, bool cockroach);

// "COMMENT ON <object> IS '<comment>'", the object as the statement names it ("INDEX i").
std::string comment_statement(std::string_view object, std::string_view comment);

// The comments on the indexes of a table or materialized view and on its constraints.
Result<std::vector<std::string>> part_comment_statements(pg_conn* connection, std::uint32_t oid,
                                                         const std::string& quoted_name,
                                                         bool include_foreign_keys);

// What a partition has beside its CREATE TABLE ... PARTITION OF, as the groups the restore runs
// apart: its own constraints right after the partitions exist, then the indexes no constraint owns
// (after the parent's), their attachments to the parent's indexes, and the comments.
struct PartitionStatements {
    std::vector<std::string> constraints;
    std::vector<std::string> indexes;
    std::vector<std::string> attaches;
    std::vector<std::string> comments;
};
Result<PartitionStatements> partition_own_statements(pg_conn* connection, std::uint32_t oid,
                                                     const std::string& quoted_name);

// The statements without closing semicolons, in the order to run them.
Result<std::vector<std::string>> create_table_ddl(pg_conn* connection,
                                                  const CreateTableInput& input);

}  // namespace velmo::db::postgres::catalog

namespace velmo::db::postgres::cockroach {

// "CREATE INDEX u ON db.public.t USING ..." with the table reference reduced to the bare name.
std::string index_definition(std::string_view definition, std::string_view table_name);

}  // namespace velmo::db::postgres::cockroach
