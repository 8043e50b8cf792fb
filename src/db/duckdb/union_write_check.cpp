// The copy's and the export's check of the values they write into DuckDB UNION columns.

#include <fmt/format.h>

#include <algorithm>

#include "db/driver/row_edit.h"
#include "db/duckdb/duckdb_driver.h"
#include "db/duckdb/statement_runner.h"
#include "db/duckdb/union_writes.h"
#include "db/sql/quoting.h"
#include "db/sql/render.h"
#include "db/sql/row_edit_statements.h"
#include "db/sql/sql_literal.h"

namespace velmo::db::duckdb {
namespace {

// Literals asked about in one statement.
constexpr std::size_t kAskedAtOnce = 256;

DbError union_refusal(const driver::WrittenColumn& column) {
    return DbError::invalid_data(
        fmt::format("The value of column {} ({}) cannot be written as SQL: its literal would not "
                    "go back into the member of the union it came from",
                    column.name, column.type));
}

struct Asked {
    std::string literal;
    std::string member;  // the one member that reads as the value's kind
};

// Whether DuckDB casts each literal into its member, as an INSERT into the column does.
DbResult<bool> land_in_their_members(duckdb_connection connection, const std::string& type,
                                     const std::vector<Asked>& asked) {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < asked.size(); ++i) {
        if (i) sql += ", ";
        sql += "union_tag(TRY_CAST(" + asked[i].literal + " AS " + type + "))::VARCHAR";
    }
    auto rows = query_values(connection, {sql, {}});
    if (!rows) return std::unexpected(rows.error());
    if (rows->size() != 1 || rows->front().size() != asked.size()) return false;
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const auto* tag = std::get_if<TextValue>(&rows->front()[i].value);
        if (!tag || tag->text != asked[i].member) return false;
    }
    return true;
}

}  // namespace

std::optional<DbError> DuckDbDriver::refuse_unreadable_texts(
    std::span<const driver::WrittenColumn> columns, std::size_t rows,
    const driver::WrittenCell& cell) const {
    std::optional<DbResult<std::unique_ptr<Connection>>> connection;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        // A CSV field of a UNION is refused by the CSV writer's own check, with its message.
        if (columns[c].as_text) continue;
        const auto members = union_members(columns[c].type);
        if (!members) continue;
        std::vector<Asked> asked;
        const auto ask = [&]() -> bool {
            if (asked.empty()) return true;
            if (!connection) connection = this->connection();
            if (!*connection) return false;
            const auto landed =
                land_in_their_members((**connection)->get(), columns[c].type, asked);
            asked.clear();
            return landed && *landed;
        };
        for (std::size_t r = 0; r < rows; ++r) {
            const CellValue* value = cell(r, c);
            if (!value || value->is_null()) continue;
            const UnionMember* only = nullptr;
            for (const auto& member : *members) {
                if (!member_reads_as(member.type, value->kind())) continue;
                if (only) return union_refusal(columns[c]);
                only = &member;
            }
            if (!only) return union_refusal(columns[c]);
            std::string literal;
            sql::sql_literal(kDialectDuckDb, *value, literal);
            asked.push_back({std::move(literal), only->name});
            if (asked.size() == kAskedAtOnce && !ask()) return union_refusal(columns[c]);
        }
        if (!ask()) return union_refusal(columns[c]);
    }
    return std::nullopt;
}

std::optional<DbError> DuckDbDriver::refuse_member_moves(
    duckdb_connection raw, const std::string& schema, const std::string& table, const RowEdit& edit,
    const std::vector<driver::ColumnDescription>& columns) {
    const auto* update = std::get_if<RowEdit::Update>(&edit.value);
    if (!update) return std::nullopt;
    for (const auto& change : update->changes) {
        if (change.value.is_null()) continue;
        const auto column =
            std::ranges::find(columns, change.column, &driver::ColumnDescription::name);
        if (column == columns.end() || !union_members(column->column_type)) continue;
        // An edit types text over the cell, whatever member it holds: the member the cell holds
        // now and the one the written literal lands in, read from the row itself.
        std::string literal;
        sql::sql_literal(kDialectDuckDb, change.value, literal);
        sql::SelectStatement select;
        select.columns.push_back(
            sql::SqlExpr{}.sql("union_tag(").ident(change.column).sql(")::VARCHAR"));
        select.columns.push_back(sql::SqlExpr{}.sql("union_tag(TRY_CAST(" + literal + " AS " +
                                                    column->column_type + "))::VARCHAR"));
        select.from = sql::table_ref(schema, table);
        select.where = sql::row_key_condition(update->key);
        const auto rows = query_values(raw, sql::render_statement(kDialectDuckDb, select));
        if (!rows) return rows.error();
        if (rows->size() != 1 || rows->front().size() != 2) continue;
        const auto* held = std::get_if<TextValue>(&rows->front()[0].value);
        if (!held) continue;  // a NULL cell holds no member to keep
        const auto* landed = std::get_if<TextValue>(&rows->front()[1].value);
        if (!landed || landed->text != held->text)
            return union_refusal({column->name, column->column_type});
    }
    return std::nullopt;
}

}  // namespace velmo::db::duckdb
