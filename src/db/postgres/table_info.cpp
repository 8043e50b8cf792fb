/*
 * Reads storage sizes, a row estimate and the comment of tables from pg_class, either for one
 * named table or for a whole schema. Both readers run a fixed statement with the names bound as
 * parameters, then turn each cell into an optional field through the small helpers. Those helpers
 * decide which values count as absent, so both readers treat odd values alike. A failed query is
 * passed on as its error.
 */
#include "db/postgres/table_info.h"

#include <algorithm>

namespace velmo::db::postgres::catalog {

namespace {

// table_info reads these columns by position, so the select list and its indexes 0 to 4 must
// change together. The total also counts TOAST data, so it can exceed table plus indexes.
constexpr const char* kTableInfo =
    "SELECT pg_relation_size(c.oid), pg_indexes_size(c.oid), pg_total_relation_size(c.oid), "
    "c.reltuples::bigint, obj_description(c.oid, 'pg_class') FROM pg_catalog.pg_class c JOIN "
    "pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1 AND c.relname = $2";

constexpr const char* kCockroachTableInfo =
    "SELECT obj_description(c.oid, 'pg_class') FROM pg_catalog.pg_class c JOIN "
    "pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1 AND c.relname = $2";

constexpr const char* kTableSizes =
    "SELECT c.relname, pg_relation_size(c.oid), pg_indexes_size(c.oid), "
    "pg_total_relation_size(c.oid), c.reltuples::bigint FROM pg_catalog.pg_class c JOIN "
    "pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1 AND c.relkind IN "
    "('r', 'p') AND NOT c.relispartition ORDER BY c.relname";

// A size below zero is stored as 0; a missing one stays absent.
std::optional<std::uint64_t> size_at(const Rows& rows, int row, int column) {
    auto value = rows.optional_int64(row, column);
    if (!value) return std::nullopt;
    return static_cast<std::uint64_t>(std::max<std::int64_t>(*value, 0));
}

// A negative reltuples means "never analysed", not zero rows.
std::optional<std::uint64_t> estimate_at(const Rows& rows, int row, int column) {
    // For example, -1 becomes absent while 0 stays an estimate of zero rows.
    auto value = rows.optional_int64(row, column);
    if (!value || *value < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*value);
}

// An empty comment counts as none, so callers have a single case to test.
std::optional<std::string> comment_at(const Rows& rows, int row, int column) {
    auto text = rows.optional_text(row, column);
    if (text && text->empty()) return std::nullopt;
    return text;
}

}  // namespace

std::string_view table_sizes_statement() {
    return kTableSizes;
}

driver::DbError table_sizes_unsupported() {
    return driver::DbError::unsupported("Table statistics");
}

Result<driver::TableInfo> table_info(pg_conn* connection, const std::string& schema,
                                     const std::string& table, bool cockroach) {
    auto rows = query(connection, cockroach ? kCockroachTableInfo : kTableInfo, {schema, table});
    if (!rows) return std::unexpected(std::move(rows.error()));
    driver::TableInfo info;
    // An unknown name is a success with nothing filled in, not an error.
    if (rows->size() == 0) return info;
    // The CockroachDB statement selects one column, so the comment is at index 0 here and at 4
    // below.
    if (cockroach) {
        info.comment = comment_at(*rows, 0, 0);
        return info;
    }
    info.table_size = size_at(*rows, 0, 0);
    info.index_size = size_at(*rows, 0, 1);
    info.total_size = size_at(*rows, 0, 2);
    info.row_estimate = estimate_at(*rows, 0, 3);
    info.comment = comment_at(*rows, 0, 4);
    return info;
}

Result<std::vector<driver::TableSizeRow>> table_sizes(pg_conn* connection,
                                                      const std::string& schema) {
    auto rows = query(connection, kTableSizes, {schema});
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<driver::TableSizeRow> out;
    for (int row = 0; row < rows->size(); ++row) {
        // The values follow both the select list of kTableSizes and the field order of
        // TableSizeRow.
        out.push_back({rows->text(row, 0), size_at(*rows, row, 1), size_at(*rows, row, 2),
                       size_at(*rows, row, 3), estimate_at(*rows, row, 4)});
    }
    return out;
}

}  // namespace velmo::db::postgres::catalog
