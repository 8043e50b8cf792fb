/*
 * Reduces the result columns to their distinct tables, fetches the columns of all those tables in
 * one catalogue query, and matches them back by table OID and column number. Whatever cannot be
 * matched stays absent, and no error is reported.
 */
#include "db/postgres/origins.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <utility>

#include "db/postgres/query.h"

namespace velmo::db::postgres {

std::vector<std::uint32_t> origin_table_oids(const std::vector<SourceColumn>& columns) {
    std::vector<std::uint32_t> oids;
    for (const auto& column : columns)
        if (column.table_oid != 0) oids.push_back(column.table_oid);
    std::sort(oids.begin(), oids.end());
    // std::unique removes only neighbouring duplicates, hence the sort first: OIDs 20, 0, 10, 20
    // become 10, 20.
    oids.erase(std::unique(oids.begin(), oids.end()), oids.end());
    return oids;
}

std::vector<std::optional<ColumnOrigin>> result_column_origins(
    pg_conn* connection, const std::vector<SourceColumn>& columns) {
    // Sized up front with every entry absent, so the early returns still give one entry per
    // column.
    std::vector<std::optional<ColumnOrigin>> origins(columns.size());
    const std::vector<std::uint32_t> oids = origin_table_oids(columns);
    if (oids.empty()) return origins;
    std::string list = "{";
    // Writes an array literal such as {10,20}, so a single text parameter carries any number of
    // tables.
    for (std::size_t i = 0; i < oids.size(); ++i) list += (i ? "," : "") + std::to_string(oids[i]);
    list += "}";
    const char* values[] = {list.c_str()};
    OwnedResult result(PQexecParams(
        connection,
        "SELECT a.attrelid, a.attnum, n.nspname::text, c.relname::text, a.attname::text FROM "
        "pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = a.attrelid JOIN "
        "pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE a.attrelid = ANY($1::oid[]) "
        "AND a.attnum > 0 AND NOT a.attisdropped",
        1, nullptr, values, nullptr, nullptr, 0));
    if (result == nullptr || PQresultStatus(result.get()) != PGRES_TUPLES_OK) return origins;
    std::map<std::pair<std::uint32_t, int>, ColumnOrigin> found;
    auto text = [&](int row, int column) {
        return std::string(PQgetvalue(result.get(), row, column),
                           static_cast<std::size_t>(PQgetlength(result.get(), row, column)));
    };
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        std::uint32_t table = 0;
        int number = 0;
        const std::string table_text = text(r, 0), number_text = text(r, 1);
        // Results come in text format, so the numbers are parsed from digits. A failed parse
        // leaves 0, a key the lookup below never asks for.
        std::from_chars(table_text.data(), table_text.data() + table_text.size(), table);
        std::from_chars(number_text.data(), number_text.data() + number_text.size(), number);
        found.insert_or_assign({table, number},
                               ColumnOrigin{text(r, 2), text(r, 3), text(r, 4), std::nullopt});
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // A column without a table or column number is an expression or the like. System columns
        // have negative numbers, which the query leaves out, so they find no match either.
        if (columns[i].table_oid == 0 || columns[i].column_number == 0) continue;
        const auto hit = found.find({columns[i].table_oid, columns[i].column_number});
        if (hit != found.end()) origins[i] = hit->second;
    }
    return origins;
}

}  // namespace velmo::db::postgres
